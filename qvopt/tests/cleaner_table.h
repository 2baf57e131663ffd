#pragma once

// The cleaners' table: for each cleaner and each state of its traces (present, absent, partly present, its
// folder missing), what the tree holds before, the result, and exactly what must be gone afterwards.
// Shared by the tests of the cleaner object and of the two libraries' exports.

#include "test_prefix.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// A cleaner with no result (QvClearAutoForm).
inline constexpr int kNoResult = -12345;

struct CleanerExpectation {
    std::vector<std::string> removedUserKeys{};    // HKCU keys gone with everything below them
    std::vector<std::string> removedMachineKeys{}; // HKLM keys, likewise
    std::vector<std::string> emptiedUserKeys{};    // HKCU keys that exist afterwards, empty
    std::vector<std::pair<std::string, std::string>> removedUserValues{}; // HKCU key, value name
    std::vector<std::string> cleanedFolders{}; // under drive_c: nothing inside stays but keptEntries
    std::vector<std::string> keptEntries{};    // under drive_c
    std::vector<std::string> removedFiles{};   // under drive_c
};

struct CleanerRow {
    std::string cleaner; // the export's name
    std::string traces;  // "present", "absent", "partly present", "folder missing", ...
    std::function<void(CTestPrefix&)> plant;
    int expected;
    CleanerExpectation expect;
};

// Every row; each starts from a fresh CTestPrefix with the sentinel keys and folders planted.
std::vector<CleanerRow> CleanerRows();
// Keys and files no cleaner may touch.
void PlantSentinels(CTestPrefix& prefix);
// The sentinels and the row's traces, registry written: the tree a row's cleaner runs on.
void PlantRow(CTestPrefix& prefix, const CleanerRow& row);
// Checks that after differs from before exactly as the expectation says (gtest failures otherwise).
void ExpectOnlyTracesRemoved(const CTestPrefix::State& before, const CTestPrefix::State& after,
                             const CleanerExpectation& expect);
