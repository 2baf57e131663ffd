// qvsecret: the file encryption tool's packer and secure delete without their windows.
//
//     qvsecret pack --password PW --output OUT.exe [--settings QvFileSecret.ini] ITEM...
//     qvsecret shred [--passes N | --settings QvFileSecret.ini] ITEM...
//
// The settings file is read as the window program reads it (ENCRYPT DELETE_AFTER_ENCRYPT, SETUP OVERWRITE);
// without one, pack keeps the originals and shred makes 5 passes. Exit code 0 when everything was done.

#include "filesecret/packer.h"
#include "filesecret/shredder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace filesecret;

namespace {

// The range of N is written out here, while main checks it against CShredder::kMaxPasses; a change
// to one needs the other.
constexpr const char* kUsage = "usage: qvsecret pack --password PW --output OUT [--settings INI] ITEM...\n"
                               "       qvsecret shred [--passes N | --settings INI] ITEM...\n"
                               "N is a number of passes from 1 to 20.\n";

// Exit code 2 means the command line was refused; main returns 1 when the work itself failed.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Refuse(const std::string& why) {
    std::fprintf(stderr, "qvsecret: %s\n", why.c_str());
    return Usage();
}

// Prints one tab-separated line per reported item: status, path and, if there is one, the reason.
// Deleting is skipped because it is a step on the way, not an outcome.
ShredCallbacks PrintingShredCallbacks() {
    ShredCallbacks callbacks;
    callbacks.itemStatus = [](const std::string& path, size_t, ShredStatus status, const std::string& why) {
        if (status == ShredStatus::Deleting)
            return;
        std::printf("%s\t%s%s%s\n", ShredStatusText(status), path.c_str(), why.empty() ? "" : "\t",
                    why.c_str());
    };
    return callbacks;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command != "pack" && command != "shred")
        return Refuse("unknown command: " + command);
    std::string password, output, settings;
    int passes = 0;
    std::vector<std::string> items;
    // Turns false at "--"; from then on a leading dash is part of a name, so `shred -- -old.txt`
    // takes -old.txt as an item.
    bool options = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options || !arg.starts_with("-")) {
            items.push_back(arg);
            continue;
        }
        // Whatever option is left here takes a value, so the next argument is consumed even if it
        // looks like an option itself. An unknown option in last place is therefore reported as
        // lacking a value.
        if (i + 1 >= argc)
            return Refuse(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--password" && command == "pack")
            password = value;
        else if (arg == "--output" && command == "pack")
            output = value;
        else if (arg == "--settings")
            settings = value;
        else if (arg == "--passes" && command == "shred") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character it cannot use: "5x" leaves end at the x and is
            // refused. A number too large for long comes back as LONG_MAX and fails the upper
            // bound, so the cast below only sees accepted counts.
            if (value.empty() || *end != '\0' || n < 1 || n > CShredder::kMaxPasses)
                return Refuse("--passes takes a number from 1 to " + std::to_string(CShredder::kMaxPasses) +
                              ", not \"" + value + "\"");
            passes = static_cast<int>(n);
        } else
            return Refuse("unknown option for " + command + ": " + arg);
    }

    if (command == "pack") {
        // The one password of the command line is passed for both password arguments.
        if (auto check = CheckPackStart(items, output, password, password); check != PackStartCheck::Ok) {
            std::fprintf(stderr, "qvsecret: %s\n", PackStartMessage(check));
            return 2;
        }
        PackCallbacks callbacks;
        callbacks.itemStatus = [](const std::string& path, size_t, PackStatus status) {
            if (status != PackStatus::Started)
                std::printf("%s\t%s\n", PackStatusText(status), path.c_str());
        };
        callbacks.shred = PrintingShredCallbacks();
        CSfxPacker packer;
        PackOutcome outcome = packer.Run(items, output, password, settings, callbacks);
        std::printf("%s\n", outcome.message.c_str());
        if (!outcome.detail.empty())
            std::fprintf(stderr, "qvsecret: %s\n", outcome.detail.c_str());
        return outcome.result == PackResult::Done ? 0 : 1;
    }
    if (command == "shred") {
        if (items.empty())
            return Usage();
        // A path that is not there is a failure of its own: nothing was deleted for it.
        int missing = 0;
        // Keeps the order of the paths that exist; the results of RunChosen are matched to it by
        // index below.
        std::vector<std::string> present;
        for (const std::string& item : items) {
            std::error_code ec;
            // symlink_status looks at the link itself, so a dangling link still counts as present.
            // A path that cannot be examined counts as missing, since the error leaves its status
            // unknown.
            if (std::filesystem::exists(std::filesystem::symlink_status(item, ec))) {
                present.push_back(item);
            } else {
                std::printf("%s\t%s\tnothing is there\n", ShredStatusText(ShredStatus::Failed), item.c_str());
                ++missing;
            }
        }
        CShredder& shredder = CShredder::Instance();
        // 0 stands for no --passes, so a count given on the command line wins over the settings
        // file.
        const int count = passes > 0 ? passes : CShredder::PassCountFromSettings(settings);
        auto removed = shredder.RunChosen(present, count, PrintingShredCallbacks());
        // Read after RunChosen, since the count belongs to that run. One missing path, a
        // FailureCount of 2 and one chosen item with Failed add up to 1 + 2 + 1 = 4.
        int failed = missing + shredder.FailureCount();
        for (size_t i = 0; i < removed.size(); ++i) {
            if (removed[i])
                std::printf("%s\t%s\n", ShredStatusText(*removed[i]), present[i].c_str());
            // An entry without a status does not compare equal to Failed, so it adds nothing and
            // prints no line.
            failed += removed[i] == ShredStatus::Failed ? 1 : 0;
        }
        // A cancelled run ends with exit code 1 even when no item failed.
        if (shredder.Cancelled() || failed > 0) {
            std::printf("%s\n", ShredStatusText(ShredStatus::Failed));
            std::fprintf(stderr, "qvsecret: %d item(s) failed%s\n", failed,
                         shredder.FailureCount() > 0 ? "; the chosen folders were kept" : "");
            return 1;
        }
        std::printf("완료되었습니다.\n");
        return 0;
    }
    return Usage();
}
