// vara.exe into the target's system folder: copied once, never replaced, nothing without one.
#include "platform/path.h"
#include "platform/target.h"
#include "qvmain/system_helper.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;

// Calls CopySystemHelper three times on one generated target: with no vara.exe in the program
// folder, with one, and with a changed one. Each result says whether the call succeeded and,
// inside it, whether a file was copied. The order matters, as the third call relies on the file
// the second installed. Read returns a file's bytes, or an empty string if it cannot be opened.
std::string Read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SystemHelper, CopiedOnceNeverReplaced) {
    qv_test::TempFolder dir("qv-vara");
    auto description = targetgen::parse_description("");
    ASSERT_TRUE(description);
    targetgen::Options options;
    const stdfs::path prefix = dir.path() / "prefix";
    ASSERT_TRUE(targetgen::build_target(*description, prefix.string(), options));
    auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                         (prefix / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    auto target = qv::platform::target::Target::open(prefix.string());
    ASSERT_TRUE(target);
    // The resolver takes over the opened target, so target is not used after this.
    qv::platform::path::Resolver resolver(std::move(*target));
    // Lies inside dir, so the later writes to "program/vara.exe" land here.
    const std::string folder = (dir.path() / "program").string() + "/";
    stdfs::create_directories(folder);

    // Nothing in the program folder: nothing copied.
    auto copied = qvmain::CopySystemHelper(resolver, *reg, folder);
    ASSERT_TRUE(copied) << copied.error().message();
    // A missing source is a success that copied nothing, not an error.
    EXPECT_FALSE(*copied);

    dir.Write("program/vara.exe", "first");
    copied = qvmain::CopySystemHelper(resolver, *reg, folder);
    ASSERT_TRUE(copied) << copied.error().message();
    EXPECT_TRUE(*copied);
    const stdfs::path installed = prefix / "drive_c/windows/system32/vara.exe";
    EXPECT_EQ(Read(installed), "first");

    // Another version in the program folder never replaces the one there.
    dir.Write("program/vara.exe", "second");
    copied = qvmain::CopySystemHelper(resolver, *reg, folder);
    ASSERT_TRUE(copied);
    // An existing helper is likewise no error; the contents check below proves it was left alone.
    EXPECT_FALSE(*copied);
    EXPECT_EQ(Read(installed), "first");
}

} // namespace
