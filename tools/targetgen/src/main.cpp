// targetgen: makes a throw-away Windows system tree from a description.

#include "targetgen/targetgen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* usage =
    "usage: targetgen [--bare] [--user NAME] DESCRIPTION PREFIX\n"
    "Makes the Wine prefix PREFIX from DESCRIPTION ('-' reads it from standard input).\n"
    "PREFIX must be missing, empty, or made by targetgen before.\n";

} // namespace

// The exit codes tell the cases apart: 0 for help or a finished build, 1 when the description
// cannot be read or parsed or the build fails, 2 for wrong arguments.
int main(int argc, char** argv) {
    targetgen::Options options;
    std::string description_file, prefix;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage << "\n" << targetgen::description_help();
            return 0;
        }
        if (arg == "--bare") {
            options.bare = true;
        } else if (arg == "--user" && i + 1 < argc) {
            // Taking the name with ++i keeps it from being read as a file name on the next round.
            // A trailing --user with no name fails this branch's test and is reported as an
            // unknown option.
            options.user = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            std::cerr << "targetgen: unknown option " << arg << "\n" << usage;
            return 2;
        } else if (description_file.empty()) {
            description_file = arg;
        } else if (prefix.empty()) {
            prefix = arg;
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (description_file.empty() || prefix.empty()) {
        std::cerr << usage;
        return 2;
    }
    if (options.user.empty() || options.user.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        std::cerr << "targetgen: not a user name: " << options.user << "\n";
        return 2;
    }

    std::string text;
    if (description_file == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        text = all.str();
    } else {
        std::ifstream in(description_file, std::ios::binary);
        if (!in) {
            std::cerr << "targetgen: cannot read " << description_file << "\n";
            return 1;
        }
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        // Relative copy sources start from this folder: "data/t.txt" gives "data", while a plain
        // "t.txt" gives an empty parent and falls back to ".".
        options.source_folder = std::filesystem::path(description_file).parent_path().string();
        if (options.source_folder.empty())
            options.source_folder = ".";
    }

    // The whole text is parsed before the build starts, so a mistake in its last line leaves
    // PREFIX untouched.
    auto description = targetgen::parse_description(text);
    if (!description) {
        std::cerr << "targetgen: " << description_file << ": " << description.error().message() << "\n";
        return 1;
    }
    auto built = targetgen::build_target(*description, prefix, options);
    if (!built) {
        std::cerr << "targetgen: " << built.error().message() << "\n";
        return 1;
    }
    return 0;
}
