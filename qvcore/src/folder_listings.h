#pragma once

// The folder listings of one rule scan. A rule scan looks up tens of thousands of named paths, most of
// them in a few folders ($SYSDIR, $WINDIR) or in folders that do not exist. Each folder is listed once per
// scan and its names kept, lower-cased; paths the listings cannot answer exactly (non-ASCII or unusual
// names, links) are left to the path resolver.
//
//     TargetFile file;
//     if (!listings.Lookup(machine, "C:\\windows\\x.exe", "c:\\windows\\x.exe", file))
//         file = StatTargetFileOrLog(engine, "C:\\windows\\x.exe");

#include "platform/host_folder.h"
#include "qvcore/rule_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

    // True and file filled when the listings can answer for the path; lowerPath is the path as
    // CScanEngine::ToLower gives it.
    bool Lookup(CTargetMachine& machine, std::string_view windowsPath, std::string_view lowerPath,
                TargetFile& file);

private:
    struct Name {
        std::string name; // as the host spells it
        bool folder = false;
        bool link = false;
        bool ambiguous = false; // two host names differ only in case
    };
    // Hashes a std::string key and finds it by a view, so a lookup copies no key.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Listing {
        bool usable = false; // the names answer for this folder (a missing folder answers "absent")
        std::string hostFolder;
        std::unordered_map<std::string, Name, ViewHash, std::equal_to<>> names;
        // Where the folder is opened again from: its parent's listing and its name there, or, with no
        // parent, its host path (a drive's root, or what the resolver gave).
        const Listing* parent = nullptr;
        std::string leaf;
        // The folder while it is held open; at most kMaxOpenFolders are, the least recently used closed.
        mutable std::optional<qv::platform::host_folder::HostFolder> open;
        mutable std::uint64_t lastUse = 0;

        // The entry of a lower-cased name, or null.
        const Name* Find(std::string_view lowerName) const {
            auto found = names.find(lowerName);
            return found == names.end() ? nullptr : &found->second;
        }
    };

    static bool IsPlainName(std::string_view name);
    const Listing& Folder(CTargetMachine& machine, std::string_view windowsFolder,
                          std::string_view lowerFolder);
    Listing Make(CTargetMachine& machine, std::string_view windowsFolder, std::string_view lowerFolder);
    Listing Read(Listing listing);
    // The listing's folder, opened again when it was closed: by its name from its parent's descriptor
    // (never through a link), or by its host path when it has no parent. Null when it cannot be.
    const qv::platform::host_folder::HostFolder* Open(const Listing& listing);
    qv::Result<qv::platform::host_folder::HostFolder> OpenAgain(const Listing& listing);
    // Counts the listing's folder among the open ones, closing the least recently used beyond the bound.
    void Track(const Listing& listing);

    // Folders held open at once, well below the descriptors a process may have.
    static constexpr std::size_t kMaxOpenFolders = 128;

    std::string m_targetFolder;
    std::unordered_map<std::string, Listing, ViewHash, std::equal_to<>> m_folders;
    std::vector<const Listing*> m_open; // the listings holding their folder open
    std::uint64_t m_clock = 0;
};
