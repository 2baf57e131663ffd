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
#include <string>
#include <vector>

using namespace filesecret;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: qvsecret pack --password PW --output OUT [--settings INI] ITEM...\n"
                         "       qvsecret shred [--passes N | --settings INI] ITEM...\n");
    return 2;
}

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
    std::string password, output, settings;
    int passes = 0;
    std::vector<std::string> items;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--password")
            password = value();
        else if (arg == "--output")
            output = value();
        else if (arg == "--settings")
            settings = value();
        else if (arg == "--passes")
            passes = std::atoi(value().c_str());
        else
            items.push_back(arg);
    }

    if (command == "pack") {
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
        CShredder& shredder = CShredder::Instance();
        const int count = passes > 0 ? passes : CShredder::PassCountFromSettings(settings);
        auto removed = shredder.RunChosen(items, count, PrintingShredCallbacks());
        for (size_t i = 0; i < removed.size(); ++i)
            if (removed[i])
                std::printf("%s\t%s\n", ShredStatusText(*removed[i]), items[i].c_str());
        std::printf("완료되었습니다.\n");
        return shredder.FailureCount() == 0 ? 0 : 1;
    }
    return Usage();
}
