/*
 * Checks a cleaning run from the settings that choose its rows to what the display has been told
 * by the end. Tests on the fixture write small INI files into a temporary folder, have
 * ReadSwitches and ReadCleaningTexts turn them into switches and texts, and hand both to
 * RunCleaning. Recorder supplies the display and the function that stands in for the cleaners, so
 * a run deletes nothing and leaves lists to compare. The remaining tests call the result-code,
 * command-line and row-table functions directly. The order of the row table is shared knowledge
 * here: moving or adding a row changes the expected calls, row positions and progress values
 * together.
 */
#include "cleaner/cleaning_plan.h"
#include "temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cleaner::Cleaner;

// Plays both sides of a run: the overrides log what the display is told, and Call makes the
// function that is run in place of the cleaners. Each list keeps the order of arrival, so
// comparing a whole list also checks sequence and repeats.
struct Recorder : cleaner::RunDisplay {
    std::vector<std::string> calls;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::vector<std::pair<size_t, cleaner::RowResult>> rows;
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int position) override { progress.push_back(position); }
    void RowDone(size_t row, const cleaner::RowResult& result) override { rows.emplace_back(row, result); }
    // Each cleaner removes one thing unless told otherwise.
    cleaner::CleanerCall Call(std::function<cleaner::CleanerResult(Cleaner)> result = nullptr) {
        // The returned function holds a pointer to this recorder, so the recorder must outlive the
        // run. The result function is copied in, but whatever that one captures by reference must
        // outlive the run too.
        return [this, result](Cleaner c) {
            // Logged before the result is worked out, so a cleaner that reports a failure still
            // counts as called.
            calls.emplace_back(cleaner::CleanerExport(c));
            return result ? result(c) : cleaner::CleanerResult{1, false};
        };
    }
};

class CleaningPlan : public testing::Test {
protected:
    // Writes a file into the test's folder and returns its full path. A second call with the same
    // name replaces the old content, which lets the table tests reuse one name for each row.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (m_folder.path() / name).string();
        // Binary mode keeps "\r\n" and "\n" exactly as the test spells them. The unnamed stream
        // closes at the end of this statement, so the text is on disk before a reader opens the
        // path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // googletest builds a new fixture for each test, so files written by one test are not seen by
    // another.
    qv_test::TempFolder m_folder{"qv-cleaner"};
};

// The calls expected with every switch on, in run order. There are seventeen names for sixteen
// rows, because the WINDOW TEMP row runs two cleaners: QvClearWinTemp, then QvClearTemp.
const std::vector<std::string> kEveryCleaner = {"QvClearIECache",
                                                "QvClearCookie",
                                                "QvClearSiteVisitedLog",
                                                "QvClearAutoForm",
                                                "QvClearHistory",
                                                "QvClearWinTemp",
                                                "QvClearTemp",
                                                "QvClearRecycleBin",
                                                "QvClearRecent",
                                                "QvClearMediaPlayLog",
                                                "QvClearWordpadLog",
                                                "QvClearPaintLog",
                                                "QvClearRealPlayLog",
                                                "QvClearRunList",
                                                "QvClearSearchFileFolder",
                                                "QvClearSearchComputerAndPeople",
                                                "QvClearTelnet"};

TEST_F(CleaningPlan, OptIniDecidesWhichCleanersRunAlwaysInTheFixedOrder) {
    struct Row {
        const char* what;
        const char* opt_ini; // nullptr: no file
        std::vector<std::string> calls;
    };
    // The table below keeps only a pointer into this string, so it must stay alive and unchanged
    // while the rows are used. Its "\r\n" line ends, next to the plain "\n" of other rows, cover
    // both forms.
    const std::string all_on =
        "[INTERNET]\r\nTEMP=1\r\nCOOKIE=1\r\nVISITED=1\r\nAUTO_FORM_PASS=1\r\nHISTORY=1\r\n"
        "[WINDOW]\r\nTEMP=1\r\nRECYCLEBIN=1\r\nRECENT=1\r\n"
        "[OPENED]\r\nMEDIAPLAYER=1\r\nWORDPAD=1\r\nPAINT=1\r\nREALPLAYER=1\r\n"
        "[SEARCH]\r\nEXCUTE=1\r\nFILE=1\r\nCOMPUTER=1\r\nTELNET=1\r\n";
    const std::vector<Row> rows = {
        {"no Opt.ini", nullptr, {}},
        {"empty Opt.ini", "", {}},
        {"every switch off", "[INTERNET]\nTEMP=0\nCOOKIE=0\n[WINDOW]\nTEMP=0\n[SEARCH]\nTELNET=0\n", {}},
        {"every switch on", all_on.c_str(), kEveryCleaner},
        {"only WINDOW TEMP: the Windows folder's temp, then the user's",
         "[WINDOW]\nTEMP=1\n",
         {"QvClearWinTemp", "QvClearTemp"}},
        {"INTERNET TEMP is the browser cache, not the temp folders",
         "[INTERNET]\nTEMP=1\n",
         {"QvClearIECache"}},
        {"file order does not matter",
         "[SEARCH]\nTELNET=1\n[OPENED]\nPAINT=1\n[INTERNET]\nCOOKIE=1\n",
         {"QvClearCookie", "QvClearPaintLog", "QvClearTelnet"}},
        {"any number but 0 is on",
         "[OPENED]\nWORDPAD=2\nREALPLAYER=-1\nMEDIAPLAYER=0\n",
         {"QvClearWordpadLog", "QvClearRealPlayLog"}},
        {"a number is read up to the first other character",
         "[SEARCH]\nFILE=1x\nCOMPUTER=x1\n",
         {"QvClearSearchFileFolder"}},
        {"names without regard to case",
         "[window]\nrecyclebin=1\n[Search]\nExcute=1\n",
         {"QvClearRecycleBin", "QvClearRunList"}},
        {"a key of another section does nothing", "[INTERNET]\nRECENT=1\nTELNET=1\n[WINDOW]\nCOOKIE=1\n", {}},
        {"the key spelled as the main program writes it, not as English spells it",
         "[SEARCH]\nEXECUTE=1\n",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An empty text is still a non-null pointer, so that row gets a real file of zero length.
        // Only nullptr leads to the path in a folder that was not created.
        const std::string path =
            row.opt_ini ? Write("Opt.ini", row.opt_ini) : (m_folder.path() / "missing" / "Opt.ini").string();
        // A new recorder for each row, since its lists only grow.
        Recorder recorder;
        const auto switches = cleaner::ReadSwitches(path);
        EXPECT_TRUE(cleaner::RunCleaning(switches, cleaner::ReadCleaningTexts(""), recorder.Call(), recorder,
                                         [] { return false; }));
        EXPECT_EQ(recorder.calls, row.calls);
        // NothingChosen has to agree with the run itself: it is true for just those rows where no
        // cleaner is called, including those whose file holds only unknown or misplaced keys.
        EXPECT_EQ(cleaner::NothingChosen(switches), row.calls.empty());
        // The bar moves a step a row, on or off, then jumps to the end.
        EXPECT_EQ(recorder.progress,
                  (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 100}));
    }
}

TEST_F(CleaningPlan, StatusShowsEachItemWithTheSuffixThenTheFinishedText) {
    const std::string lang =
        Write("KR.INI", "[LANG]\r\nID_CLEANER_ING=...\r\nID_CLEANER_OK=done\r\n"
                        "ID_OPT_WIN_TEMP=temp folders\r\nID_OPT_EXCUTE_OR_SEARCH_TELNET=telnet\r\n");
    // RECENT is switched on but has no text in the language file above, which gives the bare "..."
    // in the middle of the expected list.
    const std::string opt = Write("Opt.ini", "[WINDOW]\nTEMP=1\nRECENT=1\n[SEARCH]\nTELNET=1\n");
    Recorder recorder;
    // A null stop function is allowed and means the run goes to its end. The temp row shows its
    // status once although it calls two cleaners.
    cleaner::RunCleaning(cleaner::ReadSwitches(opt), cleaner::ReadCleaningTexts(lang), recorder.Call(),
                         recorder, nullptr);
    // A missing item text leaves only the suffix.
    EXPECT_EQ(recorder.statuses, (std::vector<std::string>{"temp folders...", "...", "telnet...", "done"}));
}

// The last status says what happened: "all removed" only when something was removed and nothing failed;
// each row that was on reports its cleaners' removals together.
TEST_F(CleaningPlan, TheEndSaysWhatTheCleanersDidAndEachRowItsCount) {
    const std::string lang = Write("KR.INI", "[LANG]\r\nID_CLEANER_OK=done\r\n");
    const auto texts = cleaner::ReadCleaningTexts(lang);
    const std::string opt = Write("Opt.ini", "[WINDOW]\nTEMP=1\n[SEARCH]\nTELNET=1\n");
    struct Row {
        const char* what;
        cleaner::CleanerResult wintemp, temp, telnet;
        std::string last;
        size_t tempRemoved;
        bool tempFailed;
    };
    // Counts add up within a row: 2 from WinTemp and 3 from Temp give 5. A failure marks its own
    // row and keeps the count, as with 2 removed and failed. In the last case only the telnet row
    // fails, so the temp row stays unmarked while the closing status still reports the failure.
    const std::vector<Row> rows = {
        {"removed, nothing failed", {2, false}, {3, false}, {1, false}, "done", 5, false},
        {"nothing to remove", {0, false}, {0, false}, {0, false}, texts.nothing_found, 0, false},
        {"one cleaner of a row refused", {2, true}, {0, false}, {1, false}, texts.partly_failed, 2, true},
        {"refused with nothing removed", {0, false}, {0, false}, {0, true}, texts.partly_failed, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Recorder recorder;
        EXPECT_TRUE(cleaner::RunCleaning(cleaner::ReadSwitches(opt), texts, recorder.Call([&](Cleaner c) {
            return c == Cleaner::WinTemp ? row.wintemp : c == Cleaner::Temp ? row.temp : row.telnet;
        }),
                                         recorder, nullptr));
        EXPECT_EQ(recorder.statuses.back(), row.last);
        // An assertion that ends the test, because the lines below index into the list and would
        // read past its end if a row were absent.
        ASSERT_EQ(recorder.rows.size(), 2u) << "the two rows that are on, in order";
        // Positions count from 0 over the whole table, switched off rows included: WINDOW TEMP is
        // 5 and SEARCH TELNET is 15.
        EXPECT_EQ(recorder.rows[0].first, 5u);
        EXPECT_EQ(recorder.rows[0].second.removed, row.tempRemoved);
        EXPECT_EQ(recorder.rows[0].second.failed, row.tempFailed);
        EXPECT_EQ(recorder.rows[1].first, 15u);
    }
    // Without these two checks, equal texts would let the table above pass even if the run chose
    // the wrong closing status.
    EXPECT_NE(texts.nothing_found, texts.finished);
    EXPECT_NE(texts.partly_failed, texts.finished);
}

TEST(CleanerResults, ResultCodesThatMeanNothingWasThereAreNoFailure) {
    // Folder cleaners say only whether their folder was walked; the others give Windows error codes.
    EXPECT_FALSE(cleaner::IsFailure(Cleaner::Cookie, 0));
    // The meaning of a code depends on the cleaner: 1 is no failure for IECache, yet it is one for
    // Temp below.
    EXPECT_FALSE(cleaner::IsFailure(Cleaner::IECache, 1));
    EXPECT_FALSE(cleaner::IsFailure(Cleaner::History, 0));
    EXPECT_FALSE(cleaner::IsFailure(Cleaner::RunList, 0));
    // Windows code 2 is "file not found", so there was nothing to clear.
    EXPECT_FALSE(cleaner::IsFailure(Cleaner::Telnet, 2));
    EXPECT_TRUE(cleaner::IsFailure(Cleaner::RunList, 5));
    EXPECT_TRUE(cleaner::IsFailure(Cleaner::Recent, 1117));
    EXPECT_TRUE(cleaner::IsFailure(Cleaner::Temp, 1));
}

// Only the title and the start text have a built-in default, used when the key is absent, empty or
// in another section. The running and finished texts stay empty in those cases.
TEST_F(CleaningPlan, TitleAndStartTextFallBackWhenTheLanguageFileLacksThem) {
    struct Row {
        const char* what;
        const char* lang; // nullptr: no file
        std::string title, start, running, finished;
    };
    // Code page 949, as the language files hold them.
    const std::string default_title = "Morva \xC5\xAC\xB8\xAE\xB3\xCA";
    // The blank at the end belongs to the expected text. A hex escape takes in every hex digit
    // that follows it, so each one here is followed by a backslash, a blank or the closing quote.
    const std::string default_start =
        "\xBD\xC3\xC0\xDB\xB9\xF6\xC6\xB0\xC0\xBB \xB4\xA9\xB8\xA3\xB8\xE9 "
        "\xC3\xD6\xC0\xFB\xC8\xAD\xB8\xA6 \xBC\xF6\xC7\xE0\xC7\xD5\xB4\xCF\xB4\xD9 ";
    const std::vector<Row> rows = {
        {"no language file", nullptr, default_title, default_start, "", ""},
        {"empty texts", "[LANG]\nID_CLEANER_TITLE=\nID_CLEANER_DISPLAY_START=\n", default_title,
         default_start, "", ""},
        {"texts given",
         "[LANG]\nID_CLEANER_TITLE=T\nID_CLEANER_DISPLAY_START=S\nID_CLEANER_ING=I\nID_CLEANER_OK=O\n", "T",
         "S", "I", "O"},
        {"another section", "[OTHER]\nID_CLEANER_TITLE=T\n", default_title, default_start, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path =
            row.lang ? Write("KR.INI", row.lang) : (m_folder.path() / "none.ini").string();
        const auto texts = cleaner::ReadCleaningTexts(path);
        EXPECT_EQ(texts.title, row.title);
        EXPECT_EQ(texts.display_start, row.start);
        EXPECT_EQ(texts.running, row.running);
        EXPECT_EQ(texts.finished, row.finished);
    }
}

TEST_F(CleaningPlan, StopSkipsTheRowsNotYetStartedAndLeavesTheBarWhereItIs) {
    cleaner::Switches all_on;
    all_on.fill(true);
    Recorder recorder;
    // Counts the questions put to the stop function, which answers yes from the seventh on. It is
    // asked before a row, not before a cleaner: six rows make seven calls, where asking per
    // cleaner would have ended after six.
    int asked = 0;
    EXPECT_FALSE(cleaner::RunCleaning(all_on, cleaner::ReadCleaningTexts(""), recorder.Call(), recorder,
                                      [&] { return ++asked > 6; }));
    // Six rows ran; the sixth is the one with two cleaners.
    EXPECT_EQ(recorder.calls, std::vector<std::string>(kEveryCleaner.begin(), kEveryCleaner.begin() + 7));
    // Six steps of 4 make 24, and the jump to 100 is left out after a stop.
    EXPECT_EQ(recorder.progress.back(), 24);
    // One status for each row that ran, with no closing text after them.
    EXPECT_EQ(recorder.statuses.size(), 6u);
}

// The letter may be in either case, but nothing is trimmed: a blank before or after makes it an
// ordinary start.
TEST(CleanerCommandLine, OnlyTheWholeTextSlashSStartsAtOnce) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"/S", true},   {"/s", true}, {"", false},   {"/S x", false}, {"/S ", false}, {" /S", false},
        {"/SS", false}, {"S", false}, {"-S", false}, {"/X", false},   {"\\S", false},
    };
    for (const auto& [arguments, silent] : rows)
        EXPECT_EQ(cleaner::IsSilentStart(arguments), silent) << '"' << arguments << '"';
}

TEST(CleanerTable, EveryRowNamesItsSwitchTextAndCleaners) {
    // Keys as the main program's optimisation page writes them (Opt.ini) and the language file holds them.
    const std::vector<std::string> expected = {
        "INTERNET TEMP ID_OPT_INTERNET_EXPLORER_TEMP",
        "INTERNET COOKIE ID_OPT_INTERNET_EXPLORER_COOKIE",
        "INTERNET VISITED ID_OPT_INTERNET_EXPLORER_VISITED",
        "INTERNET AUTO_FORM_PASS ID_OPT_INTERNET_EXPLORER_AUTO_FORM_PASS",
        "INTERNET HISTORY ID_OPT_INTERNET_EXPLORER_HISTORY",
        "WINDOW TEMP ID_OPT_WIN_TEMP",
        "WINDOW RECYCLEBIN ID_OPT_WIN_RECYCLEBIN",
        "WINDOW RECENT ID_OPT_WIN_RECENT",
        "OPENED MEDIAPLAYER ID_OPT_OPENED_LIST_MEDIAPLAY",
        "OPENED WORDPAD ID_OPT_OPENED_LIST_WORDPADE",
        "OPENED PAINT ID_OPT_OPENED_LIST_PAINT",
        "OPENED REALPLAYER ID_OPT_OPENED_LIST_REALPLAY",
        "SEARCH EXCUTE ID_OPT_EXCUTE_OR_SEARCH_EXCUTE",
        "SEARCH FILE ID_OPT_EXCUTE_OR_SEARCH_FILE",
        "SEARCH COMPUTER ID_OPT_EXCUTE_OR_SEARCH_COM",
        "SEARCH TELNET ID_OPT_EXCUTE_OR_SEARCH_TELNET",
    };
    // Each row is flattened to "section key text-key", so one comparison covers both spelling and
    // order. Odd spellings such as EXCUTE and WORDPADE are part of the file formats and must stay.
    std::vector<std::string> actual;
    for (const auto& row : cleaner::CleaningRows())
        actual.push_back(std::string(row.section) + " " + std::string(row.key) + " " +
                         std::string(row.lang_key));
    EXPECT_EQ(actual, expected);
}

} // namespace
