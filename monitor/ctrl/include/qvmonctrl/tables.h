#pragma once

// The monitor's pattern tables and how database text fills them.
//
// The checks read a MonitorTables snapshot that never changes once published; a load builds a new
// snapshot from the current one and swaps it in whole, so a check never sees half a load.
//
//     auto next = std::make_shared<MonitorTables>(*current);
//     AddNameSections(*next, text, macros);             // kind 0
//     AddSizeDigestText(*next, text);                   // kind 1
//     publish(next);
//
// Keys are lower case (paths, folders, exception names); digests are 32 upper-case hex digits.

#include "platform/fs.h"
#include "support/keyed_string_store.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The registry places watched for each RegistryCategory (notice.h), lower case.
using RegistryWatchTables = std::array<std::unordered_set<std::string>, 5>;

struct MonitorTables {
    // Active name table: lower-case path or folder -> detection name.
    std::unordered_map<std::string, std::string> names;
    // Active protection-target table: lower-case path -> section name.
    std::unordered_map<std::string, std::string> protection;
    // The listed files (name and protection-target entries) that existed when the tables were published, by
    // identity: a hard link to one, or the file renamed, is judged as the listed path it had.
    std::unordered_map<qv::platform::fs::FileIdentity, std::string, qv::platform::fs::FileIdentityHash>
        identities;
    // Size and digest table: file digests -> detection name, and the sizes the digests are of.
    std::unordered_map<std::string, std::string> digests;
    std::unordered_set<std::uint32_t> sizes;
    // Exception table: lower-case detection names and paths.
    std::unordered_set<std::string> exceptions;
    // SCAN_EXCEPT as last read.
    bool exceptSwitch = false;
    RegistryWatchTables registryWatch;
};

// How pattern paths become table keys: the path macros expanded, and the folders a folder entry may
// never name (drive roots are refused on their own), lower case without a trailing "\".
struct PathMacroContext {
    std::function<std::string(std::string_view)> expand;
    std::vector<std::string> refusedFolders;
};

// Kind 0: for each section of the text in order, every "|"-separated part of its "F" and then its "D"
// value, macros expanded and lower-cased, names the section. A "D" part that is a drive root or one of
// the refused folders is left out and reported in `refused`. Returns the number of paths added.
std::size_t AddNameSections(MonitorTables& tables, std::string_view text, const PathMacroContext& macros,
                            std::vector<std::string>* refused = nullptr);

// Kind 1: "SIZE=n" adds n to the sizes, "NAME=x" makes the section's digest name x.
void AddSizeDigestText(MonitorTables& tables, std::string_view text);

// The active protection-target table of two source texts: sections with a "BLOCK" key contribute
// each "|"-separated part of their "FILE" value, macros expanded, lower-cased.
std::unordered_map<std::string, std::string>
BuildProtectionTable(const std::array<CKeyedStringStore*, 2>& sources, const PathMacroContext& macros);

// The five registry-watch tables.
RegistryWatchTables DefaultRegistryWatchTables();

// The key prefixes handed to the registry guard, in order (the last, AppInit_DLLs, is ours).
extern const std::array<std::string_view, 5> kWatchedKeyPrefixes;
