#pragma once

// Text views of a loaded skin, for the skin tool and for tests.
//
//     std::cout << DumpSkin(skin, DumpMode::All);          // one line a record, every key
//     for (const std::string& line : LintSkin(report))     // keys missing, images not loaded, cut values
//         std::cout << line << '\n';
//
// Texts are printed as UTF-8; paths that begin with the skin folder print it as "$SKIN/".

#include "uikit/skin_manager.h"

#include <string>
#include <vector>

enum class DumpMode {
    All,     // every record
    Changed, // only records that differ from a fresh one
};

std::string DumpSkin(const CSkinManager& skin, DumpMode mode);

// One line a finding, in key order: "missing: KEY", then the walker's notes "KEY Attribute: message".
std::vector<std::string> LintSkin(const SkinReport& report);
