#pragma once

// The registry of a target: Wine's text hives (system.reg, user.reg, userdef.reg) read and written with
// the behaviour of the Win32 registry functions. Names and string data cross this interface as code page
// 949 text; the hives hold UTF-16, as Wine does.
//
//     auto reg = QV_TRY(registry::Registry::open(target));   // the target's system, user and userdef hives
//     auto run = QV_TRY(reg.open_key(registry::Root::CurrentUser,
//                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
//     for (uint32_t i = 0;; ++i) {
//         auto name = QV_TRY(run.enum_value_name(i));
//         if (!name)
//             break;
//         auto data = run.query_string(*name, 496);   // fails with OutOfRange past 496 bytes
//     }
//     QV_TRY(reg.delete_tree(registry::Root::LocalMachine, "Software\\Adware"));
//
// Every write locks the hive file against other processes (flock on its folder), re-reads it when another
// process changed it, and replaces it atomically (temporary file + rename). Writing is refused with
// ErrorCode::Busy while the prefix's own wineserver runs, since it would save its copy over ours.
// Reads see another process's writes: each call re-reads a hive whose file changed.
// A Registry and its Keys may be used from several threads.

#include "support/function_ref.h"
#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::target {
class Target;
}

namespace qv::platform::registry {

// Predefined root keys. ClassesRoot is HKLM\Software\Classes merged with HKCU\Software\Classes over it.
enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

// The names of the roots: short "HKCR", "HKCU", "HKLM", "HKU"; long "HKEY_CLASSES_ROOT",
// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS".
std::string_view root_short_name(Root root);
std::string_view root_long_name(Root root);
enum class RootNames { Short, Long, Either };
// The root a name stands for, in either case of its ASCII letters ("hklm", "HKEY_Local_Machine");
// nothing for another word or a name of the other form than `names` allows.
std::optional<Root> parse_root_name(std::string_view name, RootNames names = RootNames::Either);

// Value types with the registry's numbers; any other number read from a hive is kept as it is.
enum class ValueType : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiString = 7,
    ResourceList = 8,
    Qword = 11,
};

// Data of a value. Through query()/set() string types (String, ExpandString, MultiString) hold CP949
// bytes with their NUL terminators, as the ANSI registry functions give them; through query_raw() and
// set_raw() the UTF-16LE bytes the hive stores.
struct Value {
    ValueType type = ValueType::None;
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

struct NamedValue {
    std::string name; // "" is the key's default value ("@" in the file)
    Value value;
};

struct KeyInfo {
    uint32_t subkeys = 0;
    uint32_t values = 0;
    uint64_t last_write = 0; // FILETIME: 100 ns ticks since 1601-01-01 UTC
    std::string class_name;
};

// Win32 error codes, for callers that return "the registry's result".
inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorMoreData = 234;
inline constexpr int kErrorNoMoreItems = 259;
inline constexpr int kErrorBadDb = 1009;
inline constexpr int kErrorRegistryIo = 1016;

// The Win32 code of a registry failure: NotFound 2, Denied/Busy 5, Invalid 87, OutOfRange 234 (more data),
// Format 1009, Io and the rest 1016.
int win32_error(const qv::Error& error);

// The three hive files of a prefix. A missing file reads as an empty hive and is made by the first write.
struct HivePaths {
    std::string system;  // HKLM
    std::string user;    // HKCU and HKU\<user SID>
    std::string userdef; // HKU\.Default
};
// The three hive files in folder (target::Target's names for them).
HivePaths hive_paths(std::string_view folder);

class Registry;
struct State;
struct KeyNode;

// An open key. It names its key by path: it sees the key as it is at each call, follows another
// process's changes, and fails with NotFound once the key is deleted. Cheap to copy.
class Key {
public:
    Root root() const { return m_root; }
    const std::string& path() const { return m_path; } // relative to the root, components joined by '\'
    // The last name of the path ("" for a root).
    std::string_view name() const;

    qv::Result<Key> open(std::string_view subpath) const;
    qv::Result<Key> create(std::string_view subpath) const; // opens it when it exists

    qv::Result<KeyInfo> info() const;
    // The name of subkey `index` (sorted, case-insensitively, as Wine keeps them); nullopt past the last
    // one. OutOfRange when the name is longer than max_chars bytes.
    qv::Result<std::optional<std::string>> enum_key(uint32_t index, size_t max_chars = 255) const;
    // Every subkey name, as enum_key gives them.
    qv::Result<std::vector<std::string>> subkey_names() const;
    // Every subkey opened, in enum_key order, each named as enum_key names it: for walking a tree, where
    // opening each name by its path would walk it from the root again. A subkey is read only when it is
    // first asked something.
    qv::Result<std::vector<Key>> subkeys() const;
    qv::Result<std::optional<std::string>> enum_value_name(uint32_t index) const;
    // Every value name, in enum_value order (the default value, when set, as "").
    qv::Result<std::vector<std::string>> value_names() const;
    qv::Result<std::optional<NamedValue>> enum_value(uint32_t index) const;

    // OutOfRange when the data is longer than max_bytes (the buffer size of the ANSI function).
    qv::Result<Value> query(std::string_view name, size_t max_bytes = SIZE_MAX) const;
    qv::Result<Value> query_raw(std::string_view name) const;
    // The value `name` of the subkey `subpath`, as open(subpath) and then query(name, max_bytes) give it,
    // without a Key made for the subkey: for a walker that reads one value below each key it lists.
    qv::Result<Value> query_below(std::string_view subpath, std::string_view name,
                                  size_t max_bytes = SIZE_MAX) const;
    // The same, nothing where query_below fails (no such subkey or value, more than max_bytes), with no
    // error made: for a walker that takes every failure as an absent value.
    std::optional<Value> find_below(std::string_view subpath, std::string_view name,
                                    size_t max_bytes = SIZE_MAX) const;
    // Each subkey as subkeys() lists it, by its name (Key::name of the Key subkeys() makes), with the value
    // query_below(subpath, name, max_bytes) gives on that Key, or null where that fails: for a walker that
    // reads one value below each key it lists, without a Key made for each. The registry is read first,
    // then `each` is called for every subkey in order, outside the registry's lock.
    qv::Result<void>
    for_each_subkey_value(std::string_view subpath, std::string_view name, size_t max_bytes,
                          const std::function<void(std::string_view, const Value*)>& each) const;
    // The same with the value read below each subkey's first subkey, that one's first subkey and so on,
    // `levels` down (each first subkey as subkeys().front() makes it), null where a level has none: for a
    // walker that reads the first version's first locale of each type library.
    qv::Result<void>
    for_each_subkey_value(unsigned levels, std::string_view subpath, std::string_view name, size_t max_bytes,
                          const std::function<void(std::string_view, const Value*)>& each) const;
    // String or ExpandString up to its first NUL; max_bytes counts the terminator. Invalid for other types.
    qv::Result<std::string> query_string(std::string_view name, size_t max_bytes = SIZE_MAX) const;
    qv::Result<uint32_t> query_dword(std::string_view name) const;
    qv::Result<std::vector<std::string>> query_multi_string(std::string_view name) const;
    bool has_value(std::string_view name) const;

    qv::Result<void> set(std::string_view name, const Value& value) const;
    qv::Result<void> set_raw(std::string_view name, const Value& value) const;
    qv::Result<void> set_string(std::string_view name, std::string_view text,
                                ValueType type = ValueType::String) const;
    qv::Result<void> set_dword(std::string_view name, uint32_t number) const;
    qv::Result<void> set_multi_string(std::string_view name, const std::vector<std::string>& items) const;

    qv::Result<void> delete_value(std::string_view name) const;
    // Deletes a subkey that has no subkeys of its own (Denied when it has some, as on NT).
    qv::Result<void> delete_subkey(std::string_view name) const;
    // Deletes subpath with everything below it; an empty subpath empties this key of subkeys and values.
    qv::Result<void> delete_tree(std::string_view subpath) const;

    // Wine's hives hold no key security: every key is open to the calling user, as under Wine. Setting a
    // security descriptor (a null DACL, for instance) on this key and its subtree therefore only checks
    // that the key exists.
    qv::Result<void> grant_full_access() const;

private:
    friend class Registry;
    friend struct State;
    Key(std::shared_ptr<State> state, Root root, std::string path)
        : m_state(std::move(state)), m_root(root), m_path(std::move(path)) {}

    // Where the key was found when it was opened (at most two places: ClassesRoot's), good while the
    // registry's generation is the one noted: its questions then start there instead of at the root.
    // Set only when the key is made, so that copies on other threads read it unchanged.
    struct Found {
        std::uint64_t generation = ~0ull;
        KeyNode* node[2] = {};
        signed char hive[2] = {};
        unsigned char count = 0;
    };

    std::shared_ptr<State> m_state;
    Root m_root;
    std::string m_path;
    Found m_found;
};

struct OwnWrite {
    std::uint64_t number = 0;
    std::string text;
};

class Registry {
public:
    // Loads the three hives. Fails on a file that exists but is unreadable or not a Wine registry file;
    // a file with damaged lines loads what is valid (see load_warnings) and refuses writes.
    static qv::Result<Registry> open(const HivePaths& paths);
    // The target's three hives (target.system_reg(), user_reg(), userdef_reg()): how every library and
    // program opens the registry of the system it works on.
    static qv::Result<Registry> open(const target::Target& target);
    // The registry of the default target (target::Target::open_default: $WINEPREFIX, else ~/.wine).
    static qv::Result<Registry> open_default();

    // What this copy of the registry code is: the digest of its sources and the size of its state. A
    // program and a library that each link the platform code may hand a Registry from one to the other (a
    // copy shares what was read) only when both give the same token.
    static std::string_view build_token();

    // The user's SID as user.reg names it ("S-1-5-21-0-0-0-1000" when the file has none).
    std::string user_sid() const;
    // "<file>:<line>: <problem>" for each line that could not be read, over all three hives.
    std::vector<std::string> load_warnings() const;

    Key root(Root root) const { return Key(m_state, root, {}); }
    qv::Result<Key> open_key(Root root, std::string_view path) const { return this->root(root).open(path); }
    qv::Result<Key> create_key(Root root, std::string_view path) const {
        return this->root(root).create(path);
    }
    bool key_exists(Root root, std::string_view path) const;
    // What open_key(root, path) and Key::for_each_subkey_value(levels, subpath, name, max_bytes, each) on it
    // give, with the subkeys listed and their values read straight from the hive's text where that is sure
    // to give the same (one place holds the key, not built yet, and its file lists its subkeys in order),
    // so that neither the key nor its subkeys are built: for a survey reading one value below each of many
    // thousand classes once. The error open_key gives when the key does not open.
    qv::Result<void>
    for_each_subkey_value(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                          std::string_view name, size_t max_bytes,
                          const std::function<void(std::string_view, const Value*)>& each) const;
    // The same for a survey that takes each value as text: each(name, text) only for the subkeys whose value
    // is there and fits max_bytes, `text` its data up to its first NUL whatever its type (a string without
    // its terminator). Where the text answers, the name is a view into the hive's text and `each` is called
    // with the registry's lock held: it must not use this registry (a call would wait for ever), and the
    // views are valid only during the call. Otherwise as above, outside the lock.
    qv::Result<void>
    for_each_subkey_text(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                         std::string_view name, size_t max_bytes,
                         qv::FunctionRef<void(std::string_view, std::string_view)> each) const;
    qv::Result<void> delete_tree(Root root, std::string_view path) const {
        return this->root(root).delete_tree(path);
    }

    // True while a wineserver serves the prefix folder that holds `any_hive_path`, whoever runs it (Wine
    // keeps its socket and lock in a folder server-<dev>-<inode> named from the prefix folder, under
    // /tmp/.wine-<uid>/ or a private wine-XXXXXX folder the prefix's "wineserver" file may name).
    static bool wineserver_running(const std::string& any_hive_path);

    // The three hive files.
    HivePaths paths() const;

    // True when the file this registry last read for hive_path (one of its three paths) is one a write of
    // this program put there (same device, inode, size and modification time). A watcher of the hives tells
    // its own program's saves apart by the files its reads came from: the file on disk when a save was seen
    // may already be another writer's (Wine opens each hive for writing, then renames its save over it).
    bool read_from_own_write(const std::string& hive_path) const;
    // False when the file this registry last read for hive_path was replaced while it was read (what was
    // read may be either file's); the next read takes it again.
    bool read_settled(const std::string& hive_path) const;
    // This process's last write of a hive file (matched by its folder and name, whatever the spelling):
    // its number (writes of the process are numbered from 1) and the text written. A watcher that finds
    // another writer's file where this process wrote a moment before tells the two writers' changes apart
    // by this text.
    static std::optional<OwnWrite> last_own_write(const std::string& hive_path);
    // The number of last_own_write when the file this registry last read for hive_path is the one that
    // write left; 0 otherwise (another writer's file, an older write of this process's, a file replaced
    // while it was read).
    std::uint64_t last_own_write_read(const std::string& hive_path) const;

    // While a hold lives, questions of this registry (and of its keys) do not look whether the hive files
    // changed: a batch of reads sees one registry, read again once when the hold is taken, without a stat
    // of each hive at each question. Writes still read the files again first. Holds nest: one taken inside
    // another looks at nothing.
    //
    //     { auto hold = reg.hold(); ... many open_key / query ... }
    //
    // A hold taken with `recent` skips even that look when this registry looked at all three files less
    // than `recent` ago (a question or a hold that found each file whole) and own_hive_replacements() has
    // not grown since: for a walker that takes a short hold for each of many items, whose holds would
    // otherwise stat the three files at each. Another process's change then shows within `recent`; a
    // write of this process at once.
    //
    //     { auto hold = reg.hold(std::chrono::milliseconds(1)); ... one class's questions ... }
    class Hold {
    public:
        explicit Hold(const Registry& registry);
        Hold(const Registry& registry, std::chrono::steady_clock::duration recent);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::shared_ptr<State> m_state;
    };
    [[nodiscard]] Hold hold() const { return Hold(*this); }
    [[nodiscard]] Hold hold(std::chrono::steady_clock::duration recent) const { return Hold(*this, recent); }

    // How many hive files the writes of this process have replaced so far (through any Registry, of any
    // prefix), each counted once its new file has taken the name: a reader that skips looking at the files
    // for a while looks again whenever this grows, so that the process's own writes show at once. An
    // atomic read, no lock and no system call. Each copy of the registry code counts its own writes (a
    // program and libqvCore.so link one each): a write through the other copy shows within the window,
    // as another process's does.
    static std::uint64_t own_hive_replacements();

    // Grows whenever the registry reads a hive file anew or changes one, as of its last look at the files
    // (a question, or a hold taken): a reader that noted it may take what it read then as current while it
    // stays the same.
    std::uint64_t generation() const;

private:
    explicit Registry(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The parsed text of one hive file, for tests, tools and the fuzzer.
class Hive {
public:
    Hive();
    ~Hive();
    Hive(Hive&&) noexcept;
    Hive& operator=(Hive&&) noexcept;

    // Format: not a Wine registry file (no "WINE REGISTRY Version 2" first line). Damaged lines after it
    // are skipped and listed in warnings().
    static qv::Result<Hive> parse(std::string_view text);
    // The same text read lazily, as the registry reads its files: the key headers are indexed now, each
    // key's sub-keys and values read when it is first asked for. Both answer alike; the methods below
    // read what is left first.
    static qv::Result<Hive> index(std::string text);
    // A hive file read and indexed: read_regular_file's errors, or index's with the path before them.
    static qv::Result<Hive> read(const std::string& path);
    // The text as Wine's wineserver writes it: a hive Wine wrote comes back byte for byte.
    std::string format() const;
    const std::vector<std::string>& warnings() const;
    size_t key_count() const;
    size_t value_count() const;

    struct Data; // the key tree; opaque outside the registry module
    Data& data() { return *m_data; }
    const Data& data() const { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

} // namespace qv::platform::registry
