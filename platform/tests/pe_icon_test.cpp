// The icon of a PE file against 7-Zip's extraction of the same file's icon resources: the image we take
// is byte for byte one of the icons 7-Zip writes, the 32-pixel one of the file's first group.

#include "../../support/tests/temp_folder.h"
#include "platform/pe_icon.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace stdfs = std::filesystem;
namespace pe_icon = qv::platform::pe_icon;

constexpr const char* kWine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

std::vector<uint8_t> Bytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PeIcon, TheImageIsOneOf7ZipsIconsAndAsWideAsAsked) {
    if (!stdfs::exists(std::string(kWine) + "/notepad.exe"))
        GTEST_SKIP() << "Wine's programs are not installed";
    for (const char* program : {"notepad.exe", "iexplore.exe", "msiexec.exe"}) {
        SCOPED_TRACE(program);
        const std::string file = std::string(kWine) + "/" + program;
        qv_test::TempFolder out("qv-icon");
        ASSERT_EQ(
            std::system(
                ("7z x -y -o'" + out.path().string() + "' '" + file + "' -r '*.ico' >/dev/null").c_str()),
            0);
        auto ico = pe_icon::read_file(file, 32);
        ASSERT_TRUE(ico) << ico.error().message();
        ASSERT_GT(ico->size(), 22u);
        EXPECT_EQ((*ico)[6], 32); // width
        const std::vector<uint8_t> image(ico->begin() + 22, ico->end());
        bool found = false;
        for (const auto& entry : stdfs::recursive_directory_iterator(out.path()))
            if (entry.is_regular_file()) {
                const auto extracted = Bytes(entry.path());
                found |= extracted.size() > 22 &&
                         std::vector<uint8_t>(extracted.begin() + 22, extracted.end()) == image;
            }
        EXPECT_TRUE(found);
        // The same from memory.
        auto again = pe_icon::read(Bytes(file), 32);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *ico);
    }
}

TEST(PeIcon, FilesWithoutIconsAndBrokenFilesSaySo) {
    const std::vector<uint8_t> none = {'M', 'Z'};
    EXPECT_FALSE(pe_icon::read(none));
    qv_test::TempFolder folder("qv-icon");
    EXPECT_FALSE(pe_icon::read_file(folder.path().string()));
    EXPECT_FALSE(pe_icon::read_file((folder.path() / "missing.exe").string()));
    if (stdfs::exists(std::string(kWine) + "/explorer.exe")) {
        auto ico = pe_icon::read_file(std::string(kWine) + "/explorer.exe");
        ASSERT_FALSE(ico);
        EXPECT_EQ(ico.error().code(), qv::ErrorCode::NotFound);
    }
}

} // namespace
