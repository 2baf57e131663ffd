#pragma once

// The folder listings of one rule scan. A rule scan looks up tens of thousands of named paths, most of
// them in a few folders ($SYSDIR, $WINDIR) or in folders that do not exist. Each folder is listed once per
// scan and its names kept, lower-cased, in one block a folder; paths the listings cannot answer exactly
// (non-ASCII or unusual names, links) are left to the path resolver.
//
//     TargetFile file;
//     if (!listings.Lookup(machine, "C:\\windows\\x.exe", "c:\\windows\\x.exe", file))
//         file = StatTargetFileOrLog(engine, "C:\\windows\\x.exe");

#include "platform/host_folder.h"
#include "qvcore/rule_file.h"
#include "support/open_index.h"
#include "support/text_hash.h"
#include "support/text_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTargetMachine;

class CFolderListings {
public:
    explicit CFolderListings(std::string targetFolder) : m_targetFolder(std::move(targetFolder)) {}
    CFolderListings(const CFolderListings&) = delete;
    CFolderListings& operator=(const CFolderListings&) = delete;

    const std::string& TargetFolder() const { return m_targetFolder; }

    // Whether Lookup writes a found file's host path: a rule that only asks whether the file is there
    // (and what it is) skips it.
    enum class HostPath { Fill, Skip };
    // True and file filled when the listings can answer for the path; lowerPath is the path as
    // CScanEngine::ToLower gives it. With HostPath::Skip, file.hostPath is left as it was.
    bool Lookup(CTargetMachine& machine, std::string_view windowsPath, std::string_view lowerPath,
                TargetFile& file, HostPath hostPath = HostPath::Fill);

private:
    // A listed name: its folded spelling and the host's, in the listing's block of names.
    struct Name {
        std::uint32_t folded = 0; // offset of the folded name in the block
        std::uint32_t host = 0;   // offset of the host's spelling (the folded one when they are the same)
        std::uint32_t size = 0;   // of either: folding moves no byte
        bool folder = false;
        bool link = false;
        bool other = false;     // neither a plain file, a folder nor a link (a pipe, a device...)
        bool ambiguous = false; // two host names differ only in case
    };
    struct Listing {
        bool usable = false;         // the names answer for this folder (a missing folder answers "absent")
        bool bySpelling = false;     // found by the resolver for one spelling of its path (see Folder)
        std::string_view hostFolder; // in the listings' arena, as every text and array of a listing
        // The names, folded and (where it differs) as the host spells them, end to end in one block; one
        // entry for each folded name, in the host's order, found by the hash of its folded name (a hash of
        // the listings' own, for short names) through an open index made at its size once the folder is
        // read. Only names of bytes below 0x80 are kept: the listings answer for plain ASCII names only
        // (the resolver judges the others), and folding keeps a byte of 0x80 or above as it is, so no name
        // asked for could equal, or be a case twin of, a name holding one.
        std::string_view block;
        std::span<const Name> names;
        mutable qv::OpenIndex index;
        // Where the folder is opened again from: its parent's listing and its name there, or, with no
        // parent, its host path (a drive's root, or what the resolver gave).
        const Listing* parent = nullptr;
        std::string_view leaf;
        // The folder while it is held open; at most kMaxOpenFolders are, the least recently used closed.
        mutable std::optional<qv::platform::host_folder::HostFolder> open;
        // Its neighbours in the list of open folders, from the most recently used (only once kept: a
        // kept listing stays where it is).
        mutable const Listing* newer = nullptr;
        mutable const Listing* older = nullptr;

        std::string_view Folded(const Name& name) const { return {block.data() + name.folded, name.size}; }
        std::string_view Host(const Name& name) const { return {block.data() + name.host, name.size}; }
        // The entry of a lower-cased name, or null.
        const Name* Find(std::string_view lowerName) const;
    };

    const Listing& Folder(CTargetMachine& machine, std::string_view windowsFolder,
                          std::string_view lowerFolder);
    // Whether NotRecentFolder's caller has asked AbsentFromRecentParent already.
    enum class ParentAsked { No, Yes };
    // Folder for a folder that is not among the recent ones.
    const Listing& NotRecentFolder(CTargetMachine& machine, std::string_view windowsFolder,
                                   std::string_view lowerFolder, ParentAsked parentAsked);
    // True when the folder's parent is among the recent ones, kept for every spelling, and lists nothing
    // of the folder's name that could be a folder: the folder is absent, whatever its own spelling.
    bool AbsentFromRecentParent(std::string_view windowsFolder, std::string_view lowerFolder) const;
    // The parent's entry for a folder; null when nothing that could be one is there (not there, or a file).
    static const Name* EntryBelow(const Listing& parent, std::string_view lowerName);
    // The text copied into the listings' arena.
    std::string_view Copy(std::string_view text);
    // Keeps a listing made for the scan, for every spelling of its path.
    const Listing& Keep(std::string_view lowerFolder, Listing listing);
    // The listing of a folder the resolver finds for this spelling of its path.
    const Listing& OfSpelling(CTargetMachine& machine, std::string_view windowsFolder);
    // The kept listing of a folder among the recent ones, or null.
    const Listing* Recent(std::string_view lowerFolder) const;
    // Notes a kept listing among the recent ones; lowerFolder is its key in m_folders.
    const Listing& Remember(std::string_view lowerFolder, const Listing& listing);
    // Reads the listing's folder into it: usable, its names and the folder held open when it can be read.
    void Read(Listing& listing);
    // The listing's folder, opened again when it was closed: by its name from its parent's descriptor
    // (never through a link), or by its host path when it has no parent. Null when it cannot be.
    const qv::platform::host_folder::HostFolder* Open(const Listing& listing);
    qv::Result<qv::platform::host_folder::HostFolder> OpenAgain(const Listing& listing);
    // Counts the listing's folder among the open ones, closing the least recently used beyond the bound.
    void Track(const Listing& listing);
    // Takes the listing out of the list of open folders.
    void Untrack(const Listing& listing);

    // What an absent folder holds: nothing, and that answers for every name below it.
    static const Listing s_absent;
    // Folders held open at once, well below the descriptors a process may have.
    static constexpr std::size_t kMaxOpenFolders = 128;

    std::string m_targetFolder;
    // The texts and arrays of the listings and their keys, kept for the scan and freed at once: a folder
    // listed costs no allocation of its own beyond its entry here.
    std::pmr::monotonic_buffer_resource m_arena;
    // Keyed by the text hash of the scan's tables (qv::TextHash): the library's hash of a folder's path
    // took twice its instructions, once for every folder asked that is not among the recent ones.
    struct FolderHash {
        std::size_t operator()(std::string_view folder) const { return qv::TextHash(folder); }
    };
    std::unordered_map<std::string_view, Listing, FolderHash> m_folders;
    // The last few kept listings asked for, with their keys in m_folders: most paths of a section fall in
    // the same few folders ($SYSDIR, $WINDIR, the program files), found again by a comparison instead of
    // a hash of the folder's path. Absent folders are not among them: their parent's listing answers.
    struct RecentListing {
        std::string_view folder;
        const Listing* listing = nullptr;
    };
    std::array<RecentListing, 4> m_recent{};
    std::size_t m_nextRecent = 0;
    // The listings holding their folder open, from the most recently used to the least.
    const Listing* m_newest = nullptr;
    const Listing* m_oldest = nullptr;
    std::size_t m_openCount = 0;
    std::string m_spelling; // the key of a folder kept for its spelling
    // Where Read puts a folder's names as they come, kept from folder to folder.
    struct ReadRoom {
        std::string block; // grown ahead of the names and never cut; Read counts what it used
        std::vector<Name> names;
        std::vector<std::uint64_t> hashes; // of each name's folded spelling
    };
    ReadRoom m_readRoom;
};
