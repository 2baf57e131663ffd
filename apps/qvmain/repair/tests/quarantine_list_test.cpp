// The quarantine page's work: archive names → list rows (planted odd names among them), deletion of exactly
// the file named, the restore loop, and the detail of an archive's log.

#include "common/text_forms.h"
#include "repair/quarantine_list.h"
#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;

// Fixed words keep the expected dates independent of a language file. Weekdays count from Sunday
// at 0, so index 4 is Thu.
repair::ArchiveDateWords Words() {
    repair::ArchiveDateWords words;
    words.year = "Y";
    words.month = "M";
    words.day = "D";
    words.weekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return words;
}

TEST(QuarantineList, ArchiveNamesBecomeRows) {
    struct Case {
        const char* name;
        const char* date;
        const char* items;
        const char* entries;
        // An owning string, because FormatFileSize computes the expected text when the table is
        // built; a pointer into that temporary would dangle.
        std::string size;
    };
    // The first piece reads as year, month, day, two-digit weekday, then time: 2007 04 12 04 15 30
    // 45 gives 12 April 2007, Thu, 15:30:45. The pieces after it are items, entries and size in
    // bytes, so "-3-17-20480" means 3, 17 and the formatted 20480.
    const Case cases[] = {
        {"2007041204153045-3-17-20480", "2007Y 04M 12D Thu 15:30:45", "3", "17",
         common::FormatFileSize(20480)},
        // Empty pieces are skipped; pieces past the fourth are dropped.
        {"2007041204153045--3--17-20480-9-9", "2007Y 04M 12D Thu 15:30:45", "3", "17",
         common::FormatFileSize(20480)},
        // A weekday outside 0 to 6 has no name.
        {"2007041299153045-1-2-3", "2007Y 04M 12D  15:30:45", "1", "2", common::FormatFileSize(3)},
        // Names that are no archive's: the first piece as it is, never read past its end.
        {"notes.txt", "notes.txt", "", "", ""},
        {"2007-1", "2007", "1", "", ""},
        {"2007041204153045*-1-1-1", "2007041204153045*", "1", "1", common::FormatFileSize(1)},
        {"-", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const repair::ArchiveRow row = repair::ArchiveRowOf("/q/Backup", c.name, Words());
        // The path keeps the whole file name even where the columns show only part of it: "2007-1"
        // shows 2007 as its date, yet its path still ends in 2007-1.
        EXPECT_EQ(row.path, std::string("/q/Backup/") + c.name);
        EXPECT_EQ(row.date, c.date) << c.name;
        EXPECT_EQ(row.items, c.items) << c.name;
        EXPECT_EQ(row.entries, c.entries) << c.name;
        EXPECT_EQ(row.size, c.size) << c.name;
    }
}

class Backup : public testing::Test {
protected:
    void SetUp() override { stdfs::create_directories(m_backup); }
    // Creates a small file under exactly this name and returns its full path, the form in which
    // DeleteArchives is given its files.
    std::string Plant(const std::string& name) {
        std::ofstream(m_backup / name) << "PK archive " << name;
        return (m_backup / name).string();
    }
    // Gives the file names in the order ListArchives returned them, so one comparison checks both
    // which files are listed and how they are sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& row : repair::ListArchives(m_backup.string(), Words()))
            names.push_back(stdfs::path(row.path).filename().string());
        return names;
    }
    // Must stay declared above m_backup, whose initializer calls path() on it; members are
    // initialized in declaration order.
    qv_test::TempFolder m_folder{"qv-quarantine"};
    stdfs::path m_backup = m_folder.path() / "Backup";
};

TEST_F(Backup, TheListShowsFilesNewestFirstAndNothingElse) {
    Plant("2007041204080000-1-2-300");
    Plant("2007041204153045-3-17-20480");
    Plant("2006123106235959-1-1-100");
    Plant("2007*");
    // The folder and the link bear well-formed archive names with later dates than the planted
    // files. If either were listed, it would come first and the comparison would fail.
    stdfs::create_directory(m_backup / "2008010102000000-1-1-1");
    stdfs::create_symlink("/etc/hostname", m_backup / "2009010102000000-1-1-1");
    // Archives by the date digits of their names, newest first; a name that is no archive's last.
    EXPECT_EQ(Names(), (std::vector<std::string>{"2007041204153045-3-17-20480", "2007041204080000-1-2-300",
                                                 "2006123106235959-1-1-100", "2007*"}));
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(repair::ListArchives((m_folder.path() / "missing").string(), Words()).empty());
}

TEST_F(Backup, DeletionRemovesExactlyTheFilesNamedAndSaysWhyOthersStay) {
    const std::string star = Plant("2007*");
    // This name and the next would both match 2007* if it were read as a pattern, so their
    // survival shows that the star is taken literally.
    const std::string first = Plant("2007041204153045-3-17-20480");
    const std::string second = Plant("2007041204080000-1-2-300");
    stdfs::create_directory(m_backup / "folder");
    std::ofstream(m_folder.path() / "outside") << "not an archive";
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    // Five requests, answered in the same order: a real file, a missing one, a folder, a file
    // outside the backup folder, and that same outside file reached through "..". A failed request
    // doesn't stop those after it.
    const auto results = repair::DeleteArchives(
        m_backup.string(),
        {star, (m_backup / "gone").string(), (m_backup / "folder").string(),
         (m_folder.path() / "outside").string(), (m_backup / ".." / "outside").string()},
        [&](std::size_t at, std::size_t of) { steps.emplace_back(at, of); });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0]) << "a name holding * is deleted as that one file";
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_FALSE(results[i]) << i;
    EXPECT_EQ(results[3].error().code(), qv::ErrorCode::Denied);
    // This path begins with the backup folder's own text and leaves it only through "..", so
    // comparing prefixes alone would let it pass.
    EXPECT_EQ(results[4].error().code(), qv::ErrorCode::Denied);
    EXPECT_EQ(Names(), (std::vector<std::string>{"2007041204153045-3-17-20480", "2007041204080000-1-2-300"}));
    EXPECT_TRUE(stdfs::exists(m_folder.path() / "outside"));
    EXPECT_TRUE(stdfs::is_directory(m_backup / "folder"));
    // Progress counts requests handled, not files deleted: it reaches 5 of 5 although only one
    // deletion succeeded.
    EXPECT_EQ(steps.back(), (std::pair<std::size_t, std::size_t>{5, 5}));
}

// An engine whose restore side is driven by steps, the number of items the test wants an archive
// to have. The other operations do nothing and report success, and View has no log to give. It is
// left open to derivation so that a later test can replace View.
class ScriptedRestore : public repair::IRepairEngine {
public:
    int steps = 0;
    int position = 0;
    int closes = 0;
    void QuarantineCreate() override {}
    int Quarantine(const std::string&) override { return 0; }
    int QuarantineClose() override { return 0; }
    void SetDisableAlert(int) override {}
    int AdRepair(const std::string&) override { return 0; }
    int Repair(const std::string&) override { return 0; }
    int AdFailedRepair() override { return 0; }
    int RestoreInit(const std::string&) override {
        position = 0;
        return steps;
    }
    int RestoreCount() override { return steps; }
    // With steps at 4 the calls return 1, 2, 3, 4 and then -1. Only a call past the count raises
    // closes, so a caller that stopped at the fourth item would leave it at 0.
    int RestoreNext() override {
        if (position >= steps) {
            ++closes;
            return -1;
        }
        return ++position;
    }
    std::optional<std::string> View(const std::string&) override { return std::nullopt; }
};

TEST(QuarantineRestore, EveryStepRestoredAndTheArchiveClosed) {
    ScriptedRestore engine;
    engine.steps = 4;
    std::size_t last = 0;
    auto restored = repair::RestoreArchive(engine, "/q/Backup/a", [&](std::size_t at, std::size_t of) {
        EXPECT_EQ(of, 4u);
        last = at;
    });
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, 4);
    EXPECT_EQ(last, 4u);
    EXPECT_EQ(engine.closes, 1) << "the call past the count closes the archive";

    // With steps at 0 RestoreInit returns 0, which RestoreArchive reports as NotFound. No progress
    // callback is needed on this path.
    engine.steps = 0;
    auto none = repair::RestoreArchive(engine, "/q/Backup/foreign", nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), qv::ErrorCode::NotFound);
}

TEST(QuarantineDetail, TheLogBecomesHeadingsAndContent) {
    // Nine lines with mixed CR LF and LF endings give six rows. Drive paths and registry paths are
    // content, in either letter case. The plain words, the blank line and the path without a drive
    // letter are dropped, and doubled brackets are stripped from a heading.
    const auto rows = repair::ParseArchiveLog(
        "[Adware.Glimmerbar]\r\nC:\\Program Files\\Glimmerbar\\glimbar.exe\r\nHKLM\\software\\glimmerbar\r\n"
        "plain words here\r\n\r\n[[Adware.Twin]]\nhkcu\\software\\twin\nx:\\short\n:\\no drive\n");
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "Adware.Glimmerbar"},           {false, "C:\\Program Files\\Glimmerbar\\glimbar.exe"},
        {false, "HKLM\\software\\glimmerbar"}, {true, "Adware.Twin"},
        {false, "hkcu\\software\\twin"},       {false, "x:\\short"},
    };
    // Has to be an ASSERT: the loop indexes expected by the size of rows, and a surplus row would
    // read past its end.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].heading, expected[i].first) << i;
        EXPECT_EQ(rows[i].text, expected[i].second) << i;
    }
}

// An archive is named by the detections its log records: each heading once, in the log's order; content
// lines, brackets and repeated headings add nothing.
TEST(QuarantineList, ArchivesAreNamedByTheirDetections) {
    // A repeated heading keeps its first place, so Twin, Other, Twin gives "Adware.Twin,
    // Adware.Other". Empty brackets name nothing, even with content below them.
    const struct {
        const char* log;
        const char* names;
    } cases[] = {
        {"[Adware.Glimmerbar]\r\nC:\\a.exe\r\n[Adware.Glimmerbar.Updater]\r\nHKLM\\x\r\n",
         "Adware.Glimmerbar, Adware.Glimmerbar.Updater"},
        {"[Adware.Twin]\n[Adware.Other]\n[Adware.Twin]\n", "Adware.Twin, Adware.Other"},
        {"[[Adware.Boxed]]\r\n", "Adware.Boxed"},
        {"[]\r\nC:\\only.exe\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(repair::DetectionNamesOf(c.log), c.names) << c.log;

    // Each row asks the engine for its own archive's log; one it cannot read keeps an empty name.
    class Logs : public ScriptedRestore {
    public:
        // Answers by the end of the archive's path, so of the two rows below the first gets a log
        // and the second gets none. A mix-up of rows and logs would show in the names.
        std::optional<std::string> View(const std::string& archive) override {
            if (archive.ends_with("-1-2-3"))
                return std::string("[Adware.One]\r\nC:\\one.exe\r\n");
            return std::nullopt;
        }
    } engine;
    std::vector<repair::ArchiveRow> rows = {
        repair::ArchiveRowOf("/q/Backup", "2007041204153045-1-2-3", Words()),
        repair::ArchiveRowOf("/q/Backup", "2007041204153046-1-2-4", Words())};
    repair::NameArchives(engine, rows);
    EXPECT_EQ(rows[0].names, "Adware.One");
    EXPECT_EQ(rows[0].items, "1") << "the count stays beside the name";
    EXPECT_EQ(rows[1].names, "");
}

} // namespace
