// libViZiv.so's entry points on a target made by targetgen: the list is the monitor's, one value per name
// under HKCU\Software\MORVA\EXCEPT, read back by a fresh registry reader; the scan run's binding finds
// the entry points in the program folder.

#include "platform/registry.h"
#include "qv_paths.h"
#include "scan_run/exception_list.h"
#include "targetgen/targetgen.h"
#include "temp_folder.h"
#include "viziv/viziv.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

namespace stdfs = std::filesystem;
namespace registry = qv::platform::registry;

std::set<std::string> StoredNames(const stdfs::path& prefix) {
    auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                         (prefix / "userdef.reg").string()});
    EXPECT_TRUE(reg);
    std::set<std::string> names;
    auto key = reg->open_key(registry::Root::CurrentUser, "Software\\MORVA\\EXCEPT");
    if (!key)
        return names;
    for (std::uint32_t i = 0;; ++i) {
        auto value = key->enum_value(i);
        EXPECT_TRUE(value);
        if (!value || !*value)
            return names;
        EXPECT_EQ((*value)->value.type, registry::ValueType::Dword);
        EXPECT_EQ((*value)->value.data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
        names.insert((*value)->name);
    }
}

TEST(ExceptionLibrary, TheListLivesInTheMonitorsExceptKey) {
    qv_test::TempFolder folder("qv-viziv");
    const stdfs::path prefix = folder.path() / "prefix";
    auto description =
        targetgen::parse_description("[HKCU\\Software\\MORVA\\EXCEPT]\nAdware.Stored = dword:0\n");
    ASSERT_TRUE(description);
    targetgen::Options options;
    options.bare = true;
    ASSERT_TRUE(targetgen::build_target(*description, prefix.string(), options));
    setenv("WINEPREFIX", prefix.c_str(), 1);

    // The stored list, as the monitor left it.
    EXPECT_EQ(Aaw_Load(), 0);
    ASSERT_EQ(Aaw_Count(), 1);
    char buffer[256];
    ASSERT_EQ(Aaw_GetData(0, buffer), 0);
    EXPECT_STREQ(buffer, "Adware.Stored");
    EXPECT_EQ(Aaw_GetData(1, buffer), -1);
    EXPECT_EQ(Aaw_GetData(-1, buffer), -1);

    // Add: 0, then -1 for the same name in another case; checkup ignores case.
    EXPECT_EQ(Aaw_Add("Adware.Glimmerbar", 0), 0);
    EXPECT_EQ(Aaw_Add("ADWARE.GLIMMERBAR", 0), -1);
    EXPECT_EQ(Aaw_Add("", 0), 1);
    EXPECT_EQ(Aaw_Count(), 2);
    EXPECT_NE(Aaw_Checkup("adware.glimmerbar"), 0);
    EXPECT_EQ(Aaw_Checkup("Adware.Glimmerbar.2"), 0);
    EXPECT_EQ(Aaw_Checkup(""), 0);
    EXPECT_EQ(StoredNames(prefix), (std::set<std::string>{"Adware.Stored", "Adware.Glimmerbar"}));

    // Delete at once; a second delete finds nothing.
    EXPECT_EQ(Aaw_Delete("adware.stored"), 0);
    EXPECT_EQ(Aaw_Delete("Adware.Stored"), -1);
    EXPECT_EQ(Aaw_Checkup("Adware.Stored"), 0);
    EXPECT_EQ(StoredNames(prefix), (std::set<std::string>{"Adware.Glimmerbar"}));

    // A hand-over: Init empties, the adds that follow are the whole list.
    EXPECT_EQ(Aaw_Init(), 0);
    EXPECT_EQ(Aaw_Count(), 0);
    EXPECT_TRUE(StoredNames(prefix).empty());
    EXPECT_EQ(Aaw_Add("Spyware.One", 0), 0);
    EXPECT_EQ(Aaw_Add("C:\\Program Files\\Tool\\tool.exe", 0), 0);
    EXPECT_EQ(StoredNames(prefix),
              (std::set<std::string>{"Spyware.One", "C:\\Program Files\\Tool\\tool.exe"}));
    EXPECT_NE(Aaw_Checkup("c:\\program files\\tool\\TOOL.EXE"), 0);

    // A change another program makes is seen at the next checkup.
    {
        auto reg = registry::Registry::open({(prefix / "system.reg").string(), (prefix / "user.reg").string(),
                                             (prefix / "userdef.reg").string()});
        ASSERT_TRUE(reg);
        auto key = reg->open_key(registry::Root::CurrentUser, "Software\\MORVA\\EXCEPT");
        ASSERT_TRUE(key && key->set_dword("Trojan.FromMonitor", 0));
    }
    EXPECT_NE(Aaw_Checkup("trojan.frommonitor"), 0);

    // The scan run's binding, from the program folder (the build's bin folder).
    scan_run::CExceptionLibrary library(QV_BIN_DIR);
    ASSERT_TRUE(library.Loaded()) << library.LoadError();
    EXPECT_TRUE(library.CanCheck());
    EXPECT_TRUE(library.Checkup("SPYWARE.ONE"));
    EXPECT_EQ(library.Add("Spyware.One"), -1);

    scan_run::CExceptionLibrary missing(folder.path().string());
    EXPECT_FALSE(missing.Loaded());
    EXPECT_FALSE(missing.CanCheck());
    EXPECT_FALSE(missing.Checkup("Spyware.One")) << "no library: nothing is excepted";
}

} // namespace
