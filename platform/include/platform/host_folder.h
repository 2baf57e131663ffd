#pragma once

// HostFolder: a host folder held open, so that its names are listed and stat'ed as find does, one name in
// an open folder, instead of walking the folder's whole path again for each.
//
//     auto folder = QV_TRY(host_folder::HostFolder::open("/home/u/.wine/drive_c/windows"));
//     for (const auto& entry : QV_TRY(folder.list()))
//         if (!entry.folder && !entry.link)
//             uint64_t size = QV_TRY(folder.file_size(entry.name));
//
// Names are host names, byte for byte. Links in the folder are never followed: list() marks them, and
// file_size() refuses one (Denied), so a name replaced by a link after the listing leads nowhere.
//
// Writing below a chosen folder, with nothing landing outside it:
//
//     auto target = QV_TRY(host_folder::HostFolder::open_or_create("/home/u/out"));
//     auto sub = QV_TRY(target.open_folder("docs", host_folder::Create::Yes)); // never through a link
//     auto file = QV_TRY(sub.create_file("a.txt"));    // a temporary name beside a.txt
//     QV_TRY(file.write(bytes));
//     QV_TRY(file.commit(host_folder::Sync::No));      // renamed over a.txt; dropped unfinished otherwise

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qv::platform::host_folder {

enum class Create { No, Yes };
enum class Sync { No, Yes };
enum class Kind { Missing, File, Folder, Link, Other };
enum class FileMode { Plain, Executable }; // 0666 or 0777, less the umask

class NewFile;

struct Entry {
    std::string name;
    bool folder = false; // a folder itself, not a link to one
    bool link = false;
};

class HostFolder {
public:
    // Opens the folder (a link on its path is followed, as a path lookup does). Errors: NotFound when
    // nothing is there or it is not a folder, others as the system reports them.
    static Result<HostFolder> open(const std::string& host_path);

    HostFolder(HostFolder&& other) noexcept;
    HostFolder& operator=(HostFolder&& other) noexcept;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    ~HostFolder();

    // The folder's entries, without "." and "..", in the order the system gives them.
    Result<std::vector<Entry>> list() const;
    // The same, each entry handed to `each` as it is read (the name's view holds during the call only), so
    // that a caller keeping the names its own way copies each once.
    Result<void>
    for_each_entry(const std::function<void(std::string_view name, bool folder, bool link)>& each) const;
    // A name read and what it is; the name holds during the call of `each` it is handed to. Trivial, so
    // that a call's room for them is not filled first.
    struct NamedEntry {
        const char* name;
        std::size_t size;
        Kind kind;
    };
    // The folder's entries, without "." and "..", each with what it is (links not followed), read through
    // the folder's own descriptor a buffer of names at a time: no second descriptor, no stream, one system
    // call a buffer and one at the end. The descriptor's place is left at the folder's end, so this is
    // called once, right after the folder is opened (a second call hands over nothing); stats and opens
    // of its names are unaffected. A name whose kind the system leaves to a stat that fails is Other.
    // `each(std::string_view name, Kind kind)` is called in a loop over each system call's names, without a
    // call through a pointer for each: a caller keeping tens of thousands of names pays for its own work.
    template <class Each>
    Result<void> for_each_entry_once(Each&& each) const {
        return for_each_batch_once([&each](std::span<const NamedEntry> entries) {
            for (const NamedEntry& entry : entries)
                each(std::string_view(entry.name, entry.size), entry.kind);
        });
    }
    // for_each_entry_once a system call's names at a time: `each(std::span<const NamedEntry>)`, for a
    // caller that keeps what it counts in registers through a batch rather than in memory between calls.
    template <class Each>
    Result<void> for_each_batch_once(Each&& each) const {
        using Target = std::remove_reference_t<Each>;
        void* target = const_cast<void*>(static_cast<const void*>(std::addressof(each)));
        return read_entries_once(target, [](void* callee, const NamedEntry* entries, std::size_t count) {
            (*static_cast<Target*>(callee))(std::span<const NamedEntry>(entries, count));
        });
    }
    // The size of the named plain file of the folder; Denied for a link, Invalid for a name with a "/" or
    // anything but a plain file.
    Result<uint64_t> file_size(std::string_view name) const;
    // file_size of a name the folder's listing gave (not empty, no "/", no NUL), without checking it again:
    // a scan's rules ask this of every file they find.
    Result<uint64_t> listed_file_size(std::string_view name) const;

    // Opens the folder, first creating its last level when it is missing (its parent must exist).
    static Result<HostFolder> open_or_create(const std::string& host_path);
    // Opens the named sub-folder, creating it first with Create::Yes. A link there is never followed
    // (Denied); a file in the way is Exists. Names with a "/", "." and ".." are Invalid.
    Result<HostFolder> open_folder(std::string_view name, Create create) const;
    // What the name is, links not followed.
    Result<Kind> kind(std::string_view name) const;
    // A new file that replaces `name` only when committed: written under an unguessable temporary name in
    // this folder, removed again when the NewFile goes unfinished.
    Result<NewFile> create_file(std::string_view name, FileMode mode = FileMode::Plain) const;

private:
    explicit HostFolder(int fd) : m_fd(fd) {}
    // for_each_entry_once, `each` called with `callee` and the entries of each system call.
    Result<void> read_entries_once(void* callee, void (*each)(void* callee, const NamedEntry* entries,
                                                              std::size_t count)) const;
    int m_fd = -1;
};

// A file being written in a HostFolder; see HostFolder::create_file.
class NewFile {
public:
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~NewFile();

    Result<void> write(std::string_view data);
    // Closes the file and renames it over the final name (a link there is replaced, not followed). Sync::Yes
    // first flushes the file to the disk and afterwards the folder, so that the rename survives a crash.
    Result<void> commit(Sync sync);

private:
    friend class HostFolder;
    NewFile(int folder_fd, int fd, std::string temp, std::string name)
        : m_folder_fd(folder_fd), m_fd(fd), m_temp(std::move(temp)), m_name(std::move(name)) {}
    int m_folder_fd = -1; // a duplicate of the folder's descriptor, owned
    int m_fd = -1;
    std::string m_temp;
    std::string m_name;
};

} // namespace qv::platform::host_folder
