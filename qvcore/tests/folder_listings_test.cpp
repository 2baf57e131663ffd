#include "../../platform/tests/temp_target.h"
#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "scan/folder_listings.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The listings answer for plain names themselves, and what they answer is what the path resolver finds:
// the same host path (the host's spelling of every name) and size. Names of every length up to a few
// steps of eight, in mixed case and in lower case only, among enough others that the folder's names fill
// several of the system's reads.
TEST(FolderListingsTest, PlainNamesOfEveryLengthAreAnsweredAsTheResolverFindsThem) {
    qv_test::TempTarget target;
    const std::string mixed = "AbCdEfGhIjKlMnOpQrStUvWxYzAbCdEfGhIjKlMn";
    std::vector<std::string> names;
    for (std::size_t size = 1; size <= mixed.size(); ++size) {
        names.push_back(mixed.substr(0, size));
        names.push_back(std::string(size, 'q'));
    }
    names.push_back("Sub.Folder");
    for (const std::string& name : names)
        target.Write("C:\\Listed\\" + name + (name == "Sub.Folder" ? "\\inside.txt" : ""),
                     std::string(name.size(), 'x'));
    for (int i = 0; i < 1500; ++i) // some 60 KB of names: more than one read of the folder
        target.Write("C:\\Listed\\a-filler-name-long-enough-to-take-room-" + std::to_string(i) + ".dat", "");

    CScanEngine engine;
    engine.Target().folder = target.Root().string();
    InitSpecialFolders(engine);
    engine.Init();
    CTargetMachine* machine = EngineMachineOrLog(engine);
    ASSERT_NE(machine, nullptr);
    CFolderListings listings(engine.Target().folder);

    const auto spellings = [](const std::string& name) {
        std::string upper = name;
        std::string lower = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::vector<std::string>{name, upper, lower};
    };
    for (const std::string& name : names) {
        for (const std::string& spelling : spellings(name)) {
            const std::string path = "C:\\LISTED\\" + spelling;
            SCOPED_TRACE(path);
            auto expected = StatTargetFile(engine, path);
            ASSERT_TRUE(expected);
            ASSERT_TRUE(expected->exists);
            TargetFile file;
            ASSERT_TRUE(listings.Lookup(*machine, path, CScanEngine::ToLower(path), file));
            EXPECT_EQ(file.exists, expected->exists);
            EXPECT_EQ(file.folder, expected->folder);
            EXPECT_EQ(file.hostPath, expected->hostPath);
            if (!file.folder) {
                EXPECT_EQ(file.size, expected->size);
            }
            // Asked without the host path: the same answer, the path not written.
            TargetFile bare;
            ASSERT_TRUE(listings.Lookup(*machine, path, CScanEngine::ToLower(path), bare,
                                        CFolderListings::HostPath::Skip));
            EXPECT_EQ(bare.exists, file.exists);
            EXPECT_EQ(bare.folder, file.folder);
            EXPECT_EQ(bare.size, file.size);
            EXPECT_EQ(bare.hostPath, "");
        }
    }
    // Absent names of the same lengths are answered too: they are not there.
    for (const std::string& name : {std::string("AbCdEfGhX"), std::string("q"), mixed + "X"}) {
        const std::string path = "C:\\Listed\\" + name + "Z";
        TargetFile file;
        ASSERT_TRUE(listings.Lookup(*machine, path, CScanEngine::ToLower(path), file)) << path;
        EXPECT_FALSE(file.exists) << path;
    }
}

} // namespace
