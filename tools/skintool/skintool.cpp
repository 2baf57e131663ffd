// skintool: prints every record of a loaded skin, or lints it.
//
//     skintool dump SKIN_FOLDER            # one line a record, every key
//     skintool dump --changed SKIN_FOLDER  # only records the skin sets
//     skintool lint SKIN_FOLDER            # keys missing, images that do not load, values cut to their
//     fields
//
// Exit status: 0 when the skin loads (and, for lint, nothing is reported), 1 otherwise, 2 for bad usage.

#include "uikit/skin_dump.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"

#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage = R"(usage: skintool dump [--changed] SKIN_FOLDER
       skintool lint SKIN_FOLDER
SKIN_FOLDER holds SKIN.XML and its bitmaps (for example bin/SKIN/default).
dump prints one line a record of the skin object; --changed only those the skin sets.
lint lists keys the skin lacks, images that do not load and values longer than their fields.
)";

int Run(int argc, char** argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    bool changed = argc > 2 && std::string_view(argv[2]) == "--changed";
    int folder_at = changed ? 3 : 2;
    if ((command != "dump" && command != "lint") || argc != folder_at + 1 || (changed && command != "dump")) {
        std::cerr << kUsage;
        return 2;
    }
    std::string folder = argv[folder_at];
    CSkinManager skin(LoadSkinBitmap);
    SkinReport report;
    skin.SetReport(&report);
    if (skin.LoadSkin(folder) != 0) {
        std::cerr << "skintool: " << folder
                  << ": not a skin (missing folder or SKIN.XML, no start tag, or an empty root element)\n";
        return 1;
    }
    if (command == "dump") {
        std::cout << DumpSkin(skin, changed ? DumpMode::Changed : DumpMode::All);
        return 0;
    }
    auto lines = LintSkin(report);
    for (const std::string& line : lines)
        std::cout << line << '\n';
    if (lines.empty())
        std::cout << "skintool: " << folder << ": nothing to report\n";
    return lines.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
