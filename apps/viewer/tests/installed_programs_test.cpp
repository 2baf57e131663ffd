// The installed programs page: the add/remove cache blob, and on a copy of the build's Wine prefix an
// entry planted with `wine reg add`, uninstalled by Wine inside the copy.

#include "common/text_forms.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/target.h"
#include "reg_import.h"
#include "viewer/installed_programs.h"

#include <gtest/gtest.h>

namespace {

using namespace viewer;
namespace registry = qv::platform::registry;

// Builds a cache blob with only two fields filled: the size at byte 8, low byte first, and the
// path from byte 28 as UTF-16, low byte first. The path gets no terminator of its own; the zeros
// already in the vector end it. The 524 bytes from 28 on hold 262 units, and a longer path would
// write past the vector.
std::vector<std::uint8_t> Blob(std::uint64_t size, std::u16string path) {
    std::vector<std::uint8_t> blob(552, 0);
    for (int i = 0; i < 8; ++i)
        blob[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    for (size_t i = 0; i < path.size(); ++i) {
        blob[28 + 2 * i] = static_cast<std::uint8_t>(path[i]);
        blob[29 + 2 * i] = static_cast<std::uint8_t>(path[i] >> 8);
    }
    return blob;
}

// 1,500,000 bytes hold 1464 whole kilobytes, and 1464 * 1024 is 1,499,136. That is 1.4297 MB,
// shown as 1.42, so the formatter cuts the decimals too where rounding would give 1.43.
TEST(SlowInfoCache, SizeIsCutToWholeKilobytesAndThePathIsReadAsUtf16) {
    auto cache = ParseSlowInfoCache(Blob(1'500'000, u"C:\\Apps\\a.exe"));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->size, 1'499'136u);
    EXPECT_EQ(common::FormatFileSize(*cache->size), "1.42 MB");
    EXPECT_EQ(cache->program_path, "C:\\Apps\\a.exe");

    // -1: no size recorded.
    EXPECT_FALSE(ParseSlowInfoCache(Blob(~std::uint64_t{0}, u"x"))->size);
    // A Korean folder stays whole (keeping only the non-zero bytes would mangle it).
    EXPECT_EQ(ParseSlowInfoCache(Blob(0, u"C:\\\uD55C\uAE00\\b.exe"))->program_path,
              cp949("C:\\한글\\b.exe"));
    // A path that fills the field to its end and a blob too short for the size.
    EXPECT_EQ(ParseSlowInfoCache(Blob(0, std::u16string(200, u'a')))->program_path, std::string(129, 'a'));
    // The size ends at byte 15, so a blob needs at least 16 bytes to hold it. One byte less gives
    // no cache at all, unlike the unrecorded size above, where the cache is there and only its
    // size is empty.
    EXPECT_FALSE(ParseSlowInfoCache(std::vector<std::uint8_t>(15, 0)));
}

TEST(InstalledTable, RowsAreNamedByTheirKeyAndDatedByTheProgramFolder) {
    std::vector<InstalledEntry> entries{{"Bar", "Bar Tool", "", "", ArpCache{2048, "C:\\Bar\\bar.exe"}},
                                        {"Plain", "Plain", "", "", std::nullopt}};
    // Records what the table asks the date callback for. The one folder expected below shows that
    // the file name is cut off the program path and that an entry without a cache is not asked
    // about.
    std::vector<std::string> asked;
    const PageTable t = InstalledTable(entries, [&](const std::string& folder) {
        asked.push_back(folder);
        return std::optional<std::string>("date");
    });
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.Find("Plain"), 1);
    EXPECT_EQ(t.Text(0, 1), "2 KB");
    EXPECT_EQ(t.Text(0, 2), "date");
    EXPECT_EQ(t.Text(1, 1), "");
    EXPECT_EQ(t.Text(1, 3), "Plain");
    EXPECT_EQ(asked, std::vector<std::string>{"C:\\Bar"});
    // Column 3 carries text in the rows but has width 0, so it takes no room on the page.
    EXPECT_EQ(t.columns[3].width, 0);
}

// Each test gets its own copy of the prefix, so keys planted and uninstallers run here do not
// touch the one QV_WINE_PREFIX names.
class InstalledWineTest : public testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("QV_WINE_PREFIX");
        // An empty variable counts as unset. A skip in SetUp also keeps the test body from
        // running, so m_copy is not used while it is null.
        if (source == nullptr || *source == '\0')
            GTEST_SKIP() << "no Wine prefix in QV_WINE_PREFIX";
        m_copy = std::make_unique<CPrefixCopy>(source);
    }
    // Opens the three registry files again on each call, which is how the test sees what an
    // uninstaller has changed since the last read.
    registry::Registry Open() const {
        const std::string f = m_copy->Folder();
        auto reg = registry::Registry::open({f + "/system.reg", f + "/user.reg", f + "/userdef.reg"});
        EXPECT_TRUE(reg);
        return std::move(*reg);
    }
    std::unique_ptr<CPrefixCopy> m_copy;
};

TEST_F(InstalledWineTest, APlantedEntryIsListedAndGoesOnlyWhenItsUninstallerRemovedIt) {
    const std::string uninstall = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // Two entries: one whose uninstaller (reg.exe of the prefix) deletes its key, one whose does not; a
    // third names a host program.
    const std::string gone = "C:\\windows\\system32\\reg.exe delete " + uninstall + "QvGone /f";
    // This command runs without deleting anything, so its key must outlive a run that worked.
    const std::string stays = "C:\\windows\\system32\\reg.exe query " + uninstall + "QvStays";
    // Laid out as in Blob but ended soon after the path: 16 bytes through the size, 24 digits for
    // the 12 bytes between, then the path from byte 28. The blob need not have its full 552 bytes.
    const std::string hex =
        "000000000000000060e3160000000000" + std::string(24, '0') + "43003a005c00410000000000";
    const std::string head = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // A .reg file wants binary data as pairs of digits with commas between them, so a comma goes
    // before each pair but the first.
    std::string hexList;
    for (size_t i = 0; i < hex.size(); i += 2)
        hexList += (i ? "," : "") + hex.substr(i, 2);
    // The ARPCache key has the same name as the uninstall key, QvGone, and that shared name is
    // what joins the size and path to the entry.
    qv_viewer_test::ImportReg(
        *m_copy,
        head + "QvGone]\n\"DisplayName\"=\"Qv Gone\"\n\"UninstallString\"=" + qv_viewer_test::RegText(gone) +
            "\n\n" + head + "QvStays]\n\"DisplayName\"=\"Qv Stays\"\n\"UninstallString\"=" +
            qv_viewer_test::RegText(stays) + "\n\n" + head +
            "QvHost]\n\"DisplayName\"=\"Host\"\n\"UninstallString\"=\"Z:\\\\usr\\\\bin\\\\host.exe /x\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App "
            "Management\\ARPCache\\QvGone]\n"
            "\"SlowInfoCache\"=hex:" +
            hexList + "\n");

    auto entries = ReadInstalledPrograms(Open());
    // A missing key is reported as a failure and gives an empty entry, so the end iterator is not
    // dereferenced and the remaining checks still run.
    auto find = [&](std::string_view key) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.key == key; });
        EXPECT_NE(it, entries.end()) << key;
        return it == entries.end() ? InstalledEntry{} : *it;
    };
    const InstalledEntry gone_entry = find("QvGone");
    const InstalledEntry stays_entry = find("QvStays");
    EXPECT_EQ(gone_entry.display_name, "Qv Gone");
    EXPECT_EQ(gone_entry.uninstall_string, gone);
    ASSERT_TRUE(gone_entry.cache);
    EXPECT_EQ(common::FormatFileSize(gone_entry.cache->size.value_or(0)), "1.42 MB");
    EXPECT_EQ(gone_entry.cache->program_path, "C:\\A");
    const PageTable t = InstalledTable(entries, nullptr);
    EXPECT_EQ(t.Text(t.Find("QvGone"), 1), "1.42 MB");

    auto target = qv::platform::target::Target::open(m_copy->Folder());
    ASSERT_TRUE(target);
    qv::platform::path::Resolver resolver(std::move(*target));
    // A program on Z: is refused while the plan is made, so nothing of the host is started.
    auto host = PlanUninstall(resolver, find("QvHost"));
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error().code(), qv::ErrorCode::Denied);

    for (const auto* entry : {&gone_entry, &stays_entry}) {
        auto plan = PlanUninstall(resolver, *entry);
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_TRUE(qv::platform::process::same_image(plan->program, "C:\\windows\\system32\\reg.exe"));
        // Only that the run itself succeeded is checked here. Both commands get this far, and the
        // registry read afterwards tells them apart.
        auto code = RunUninstall(resolver, *plan);
        ASSERT_TRUE(code) << code.error().message();
    }
    // The entries read earlier predate the runs, so the registry is opened again before asking
    // what remains.
    const auto after = Open();
    EXPECT_FALSE(EntryRemains(after, "QvGone"));
    EXPECT_TRUE(EntryRemains(after, "QvStays"));
}

} // namespace
