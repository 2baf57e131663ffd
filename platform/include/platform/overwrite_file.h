#pragma once

// OverwriteFile: one host file opened to be overwritten in place and then deleted, for secure delete.
//
//     auto file = QV_TRY(overwrite_file::OverwriteFile::open("/home/u/secret.txt"));
//     for (const auto& range : QV_TRY(file.data_ranges()))
//         QV_TRY(file.write_at(range.offset, block, n));   // blocks covering the range
//     QV_TRY(file.sync());                                  // this pass is on the disk
//     QV_TRY(file.remove());
//
// Only a file whose blocks are its own alone is taken: a link is never written through, a file with other
// hard links is refused (the other names would keep the overwritten data, or the secret), and a file without
// any write permission bit is read-only even for root, as Windows keeps a read-only file.

#include "support/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::overwrite_file {

struct Range {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class OverwriteFile {
public:
    // Errors: NotFound when nothing is there; Denied for a link, a read-only file or one with other hard
    // links; Invalid for anything but a plain file.
    static Result<OverwriteFile> open(const std::string& host_path);
    // The file at a relative path ("a/b/c.txt") below a folder, reached by descriptors from that folder
    // without following any link on the way: a sub-folder swapped for a link since it was listed leads
    // nowhere (Denied). The same errors as open otherwise.
    static Result<OverwriteFile> open_beneath(const std::string& root_folder, std::string_view relative);

    OverwriteFile(OverwriteFile&& other) noexcept;
    OverwriteFile& operator=(OverwriteFile&&) = delete;
    OverwriteFile(const OverwriteFile&) = delete;
    OverwriteFile& operator=(const OverwriteFile&) = delete;
    ~OverwriteFile();

    uint64_t size() const { return m_size; }

    // The parts of the file that hold data, in order; the holes of a sparse file are left out, since
    // writing there would only allocate new blocks. The whole file where the file system cannot tell.
    Result<std::vector<Range>> data_ranges() const;

    Result<void> write_at(uint64_t offset, const void* data, size_t size);
    // Flushes the data written so far to the disk (fdatasync).
    Result<void> sync();
    // Closes the file and deletes its name, provided the name still leads to this very file.
    Result<void> remove();

private:
    OverwriteFile(int folder_fd, int fd, std::string path, std::string name, uint64_t size, uint64_t device,
                  uint64_t inode)
        : m_folder_fd(folder_fd), m_fd(fd), m_path(std::move(path)), m_name(std::move(name)), m_size(size),
          m_device(device), m_inode(inode) {}
    static Result<OverwriteFile> open_in(int folder_fd, const std::string& name,
                                         const std::string& host_path);
    void close_all();

    int m_folder_fd = -1;
    int m_fd = -1;
    std::string m_path;
    std::string m_name;
    uint64_t m_size = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};

} // namespace qv::platform::overwrite_file
