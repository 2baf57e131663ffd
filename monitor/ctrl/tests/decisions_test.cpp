/*
 * Table-driven tests that pin how the monitor answers file opens, program starts, driver notices
 * and registry change lines. Decisions run against small hand-built tables and an in-memory file
 * probe, so neither disk nor signature engine is touched. A start passes from the path form to the
 * listed names, then to the probe's facts, the engine and the digest, and the probe counts engine
 * calls so that a row can tell a skipped scan from a clean one. Tables are rebuilt in each test,
 * so exceptions or identities added by one do not reach another.
 */
#include "qvmonctrl/decisions.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// The facts of each file, as a test states them.
struct FakeFile {
    bool folder = false;
    std::uint64_t size = 4096;
    std::optional<std::string> copyright;
    bool mz = true;
    int engine = 0; // kiv_scanfile's answer
    std::string engineName;
    std::string digest;
};

// Files are keyed by the exact path string, case included, so a decision has to ask with the
// spelling the test registered. Stat reports an unknown path as nullopt, while the other lookups
// use at() and throw. A decision that went on after a failed Stat would therefore fail its test by
// exception.
class FakeProbe final : public ImageProbe {
public:
    std::map<std::string, FakeFile> files;
    int scans = 0;

    std::optional<Facts> Stat(std::string_view path) override {
        auto f = files.find(std::string(path));
        if (f == files.end())
            return std::nullopt;
        return Facts{f->second.folder, f->second.size};
    }
    std::optional<std::string> LegalCopyright(std::string_view path) override {
        return files.at(std::string(path)).copyright;
    }
    bool HasMzHeader(std::string_view path) override { return files.at(std::string(path)).mz; }
    int Signature(std::string_view path, std::string& name) override {
        // Counted before the lookup and for every answer, so a failing engine call also counts as
        // a scan.
        ++scans;
        const FakeFile& f = files.at(std::string(path));
        // The name is written for answer 1 alone; with 0 or a negative answer the caller's string
        // stays as it was.
        if (f.engine == 1)
            name = f.engineName;
        return f.engine;
    }
    std::string Digest(std::string_view path) override { return files.at(std::string(path)).digest; }
};

// The detection engine's rule, restated for the table: "Adware." before a name without ".", the size after
// a name whose last part is no number.
std::string FormName(std::string_view name, std::uint32_t size) {
    // After this line the name holds at least one dot, so the rfind below finds the start of the
    // last part. "Spyware" becomes "Adware.Spyware".
    std::string out =
        name.find('.') == std::string_view::npos ? "Adware." + std::string(name) : std::string(name);
    std::string last = out.substr(out.rfind('.') + 1);
    // atoi gives 0 for text without leading digits, so "Trojan.Packed" at 4096 bytes becomes
    // "Trojan.Packed.4096", while "Worm.Thing.12" yields 12 and stays unchanged. A last part of
    // "0" also gets the size.
    if (std::atoi(last.c_str()) == 0)
        out += "." + std::to_string(size);
    return out;
}

// The path keys are lower case, and the rows below spell the same paths in mixed case to show that
// the lookup folds case. The folder entry has no trailing backslash.
MonitorTables Tables() {
    MonitorTables t;
    t.names["c:\\program files\\bad\\bad.exe"] = "Adware.Bad";
    t.names["c:\\program files\\badfolder"] = "Adware.Folder";
    t.names["c:\\windows\\downloaded program files\\bad.ocx"] = "Adware.Ocx";
    t.names["c:\\x.exe"] = "Adware.X";
    t.protection["c:\\windows\\system32\\drivers\\etc\\hosts"] = "Guard.Hosts";
    t.digests["0123456789ABCDEF0123456789ABCDEF"] = "Trojan.Digest.7";
    // The size that goes with the digest above. The digest rows use a 777-byte file so that both
    // entries match.
    t.sizes.insert(777);
    return t;
}

const MonitorFolders kFolders{"c:\\users\\me\\temp\\", "c:\\windows\\downloaded program files\\"};

} // namespace

// The two OCX rows belong together: a file anywhere below the temporary folder is judged as if it
// had the same name in the downloads folder, so Temp\sub\BAD.OCX matches the listed bad.ocx, while
// the same name elsewhere is allowed.
TEST(OpenedFileDecision, ListedNamesFoldersTemporaryDownloadsAndProtectionTargets) {
    struct Row {
        const char* path;
        DriverAnswer answer;
        const char* notice; // name of the blocked notice, "" for none
    };
    const Row rows[] = {
        {"C:\\Program Files\\Bad\\bad.exe", DriverAnswer::Deny, "Adware.Bad"},
        {"c:\\PROGRAM FILES\\BAD\\BAD.EXE", DriverAnswer::Deny, "Adware.Bad"},
        {"C:\\Program Files\\BadFolder\\any.dll", DriverAnswer::Deny, "Adware.Folder"},
        {"C:\\Program Files\\BadFolder\\noext", DriverAnswer::Allow,
         ""}, // the folder rule needs an extension
        {"C:\\Users\\Me\\Temp\\sub\\BAD.OCX", DriverAnswer::Deny, "Adware.Ocx"},
        {"C:\\elsewhere\\bad.ocx", DriverAnswer::Allow, ""},
        {"C:\\Windows\\System32\\Drivers\\etc\\HOSTS", DriverAnswer::Deny, "Guard.Hosts"},
        {"C:\\Program Files\\Bad\\bad.exe\\", DriverAnswer::Deny, "Adware.Bad"}, // one trailing "\" dropped
        {"C:\\Program Files\\Good\\good.exe", DriverAnswer::Allow, ""},
        {"", DriverAnswer::Allow, ""},
    };
    const MonitorTables tables = Tables();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        OpenDecision d = DecideOpenedFile(tables, kFolders, row.path);
        EXPECT_EQ(d.answer, row.answer);
        // Checks presence both ways, so an allowed open that still raises a notice fails too. An
        // ASSERT leaves the whole test, so later rows are not run after a mismatch here.
        ASSERT_EQ(d.notice.has_value(), row.notice[0] != '\0');
        if (d.notice) {
            EXPECT_EQ(d.notice->code, 201u);
            EXPECT_EQ(NoticeText(d.notice->notice.itemName), row.notice);
        }
    }
}

TEST(OpenedFileDecision, ExceptionsCountOnlyWithTheSwitchOnAndIgnoreCase) {
    MonitorTables tables = Tables();
    tables.exceptions.insert("adware.bad");
    // The exception is already in the set, so the two calls differ in the switch alone.
    tables.exceptSwitch = false;
    EXPECT_EQ(DecideOpenedFile(tables, kFolders, "C:\\Program Files\\Bad\\bad.exe").answer,
              DriverAnswer::Deny);
    tables.exceptSwitch = true;
    EXPECT_EQ(DecideOpenedFile(tables, kFolders, "C:\\Program Files\\Bad\\bad.exe").answer,
              DriverAnswer::Allow);
    EXPECT_TRUE(IsExcepted(tables, "ADWARE.BAD", "c:\\x"));
    // Assignment replaces the set, so "adware.bad" is gone and the allowed answer can come only
    // from the path entry.
    tables.exceptions = {"c:\\x.exe"}; // a path is excepted the same way
    EXPECT_EQ(DecideOpenedFile(tables, kFolders, "C:\\X.EXE").answer, DriverAnswer::Allow);
}

// A listed file opened under another name (a hard link, the file renamed) is known by its identity and judged
// as the listed path, exceptions included.
TEST(OpenedFileDecision, AListedFileUnderAnotherNameIsJudgedByIdentity) {
    using qv::platform::fs::FileIdentity;
    MonitorTables tables = Tables();
    // "other" differs from "listed" in the last value alone, 8 against 7. Inode numbers can be
    // reused, so the same number with a later birth must count as a different file.
    const FileIdentity listed{1, 42, 7}, hosts{1, 43, 7}, other{1, 42, 8};
    tables.identities[listed] = "c:\\program files\\bad\\bad.exe";
    tables.identities[hosts] = "c:\\windows\\system32\\drivers\\etc\\hosts";
    struct Row {
        const char* what;
        // Null stands for an open whose identity is not known; the decision then has just the path
        // to go by.
        const FileIdentity* id;
        bool except;
        DriverAnswer answer;
    };
    const Row rows[] = {
        {"listed name", &listed, false, DriverAnswer::Deny},
        {"protection target", &hosts, false, DriverAnswer::Deny},
        {"same inode, later birth", &other, false, DriverAnswer::Allow},
        {"no identity", nullptr, false, DriverAnswer::Allow},
        {"listed path excepted", &listed, true, DriverAnswer::Allow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tables.exceptSwitch = row.except;
        // The exception names the listed path, not the alias, and is present for every row;
        // row.except turns it on through the switch.
        tables.exceptions = {"c:\\program files\\bad\\bad.exe"};
        // The alias path matches no table entry, so a Deny here can come only from the identity.
        OpenDecision d = DecideOpenedFile(tables, kFolders, "C:\\cache\\alias.dat", row.id);
        EXPECT_EQ(d.answer, row.answer);
        if (d.notice) {
            // The notice shows the path that was opened, not the listed path it was matched to.
            EXPECT_EQ(NoticeText(d.notice->notice.path), "C:\\cache\\alias.dat");
        }
    }
}

TEST(StartedProgramDecision, TableOfEvents) {
    struct Row {
        const char* name;
        const char* rawPath;
        FakeFile file;
        DriverAnswer answer;
        const char* notice; // "" none
        bool blockedStart;  // reported to the registry guard
        bool scanned;       // the signature engine was asked
        bool logged;        // let through unjudged, and said so
    };
    FakeFile plain;
    FakeFile engineHit = plain;
    engineHit.engine = 1;
    engineHit.engineName = "Trojan.Packed";
    FakeFile noDot = engineHit;
    noDot.engineName = "Spyware";
    FakeFile numbered = engineHit;
    numbered.engineName = "Worm.Thing.12";
    FakeFile digestHit = plain;
    digestHit.size = 777;
    digestHit.digest = "0123456789ABCDEF0123456789ABCDEF";
    FakeFile digestFails = digestHit;
    digestFails.digest = "";
    FakeFile failing = plain;
    failing.engine = -115;
    // This and the following variants start from engineHit, so their file would be denied if the
    // engine were asked. An Allow therefore proves that the check before the engine stopped it.
    // The size limit is inclusive: 1000000 bytes is scanned, 1000001 is not.
    FakeFile atLimit = engineHit;
    atLimit.size = 1000000;
    FakeFile overLimit = engineHit;
    overLimit.size = 1000001;
    FakeFile empty = engineHit;
    empty.size = 0;
    FakeFile notMz = engineHit;
    notMz.mz = false;
    FakeFile folder = engineHit;
    folder.folder = true;
    FakeFile copyright18 = engineHit;
    copyright18.copyright = std::string(18, 'c');
    FakeFile copyright19 = engineHit;
    copyright19.copyright = std::string(19, 'c');

    // Two pairs are worth reading together. "clean" has an empty digest at 4096 bytes and logs
    // nothing, while "digest fails" has one at the listed size of 777 and logs, so a missing
    // digest matters only when the size matches. Listed names set blockedStart without a scan,
    // whereas engine and digest hits deny without setting it.
    const Row rows[] = {
        {"listed, \\??\\ prefix", "\\??\\C:\\x.exe", plain, DriverAnswer::Deny, "Adware.X", true, false,
         false},
        {"listed, any case", "C:\\PROGRAM FILES\\Bad\\Bad.exe", plain, DriverAnswer::Deny, "Adware.Bad", true,
         false, false},
        {"no drive path", "\\Device\\HarddiskVolume1\\x.exe", plain, DriverAnswer::Allow, "", false, false,
         true},
        {"clean", "C:\\clean.exe", plain, DriverAnswer::Allow, "", false, true, false},
        {"engine hit, letters last", "C:\\hit.exe", engineHit, DriverAnswer::Deny, "Trojan.Packed.4096",
         false, true, false},
        {"engine hit, no dot", "C:\\hit.exe", noDot, DriverAnswer::Deny, "Adware.Spyware.4096", false, true,
         false},
        {"engine hit, number last", "C:\\hit.exe", numbered, DriverAnswer::Deny, "Worm.Thing.12", false, true,
         false},
        {"digest hit", "C:\\digest.exe", digestHit, DriverAnswer::Deny, "Trojan.Digest.7", false, true,
         false},
        {"digest fails", "C:\\digest.exe", digestFails, DriverAnswer::Allow, "", false, true, true},
        {"engine fails", "C:\\fail.exe", failing, DriverAnswer::Allow, "", false, true, true},
        {"exactly 1,000,000 bytes", "C:\\big.exe", atLimit, DriverAnswer::Deny, "Trojan.Packed.1000000",
         false, true, false},
        {"one byte more", "C:\\big.exe", overLimit, DriverAnswer::Allow, "", false, false, false},
        {"empty file", "C:\\e.exe", empty, DriverAnswer::Allow, "", false, false, false},
        {"no MZ", "C:\\t.exe", notMz, DriverAnswer::Allow, "", false, false, false},
        {"a folder", "C:\\f.exe", folder, DriverAnswer::Allow, "", false, false, false},
        {"LegalCopyright of 18", "C:\\c.exe", copyright18, DriverAnswer::Deny, "Trojan.Packed.4096", false,
         true, false},
        {"LegalCopyright of 19", "C:\\c.exe", copyright19, DriverAnswer::Allow, "", false, false, true},
        {"unreadable", "C:\\missing.exe", plain, DriverAnswer::Allow, "", false, false, true},
    };
    const MonitorTables tables = Tables();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeProbe probe;
        std::string path = row.rawPath;
        // The probe is keyed by the path without the four-character prefix, the form in which the
        // notice and the record of a block also give it.
        if (path.starts_with("\\??\\"))
            path = path.substr(4);
        // The row's label decides this: "unreadable" leaves the probe empty so that Stat fails.
        // Renaming that row would register the file and change its result.
        if (std::string(row.name) != "unreadable")
            probe.files[path] = row.file;
        StartDecision d = DecideStartedProgram(tables, kFolders, row.rawPath, probe, &FormName);
        EXPECT_EQ(d.answer, row.answer);
        EXPECT_EQ(probe.scans > 0, row.scanned);
        EXPECT_EQ(d.blockedStart.has_value(), row.blockedStart);
        EXPECT_EQ(!d.log.empty(), row.logged) << d.log;
        ASSERT_EQ(d.notice.has_value(), row.notice[0] != '\0');
        if (d.notice) {
            EXPECT_EQ(d.notice->code, 201u);
            EXPECT_EQ(NoticeText(d.notice->notice.itemName), row.notice);
            EXPECT_EQ(NoticeText(d.notice->notice.path), path);
            EXPECT_EQ(std::string(d.record.name), row.notice);
            EXPECT_EQ(std::string(d.record.path), path);
            // On a block the flag tells the two kinds apart: 1 for a listed name, 0 for an engine
            // or digest hit.
            EXPECT_EQ(d.record.flag, row.blockedStart ? 1 : 0);
        } else {
            // An allowed start carries the driver's own path back, flag 1.
            EXPECT_EQ(std::string(d.record.path), row.rawPath);
            EXPECT_EQ(d.record.flag, 1);
        }
        if (d.blockedStart) {
            // The registry guard gets the driver's spelling, prefix included, unlike the notice
            // and the record above.
            EXPECT_EQ(std::string(d.blockedStart->path), row.rawPath);
        }
    }
}

TEST(StartedProgramDecision, AnEngineDetectionIsLetThroughWhenExceptedWhateverTheSwitch) {
    MonitorTables tables = Tables();
    tables.exceptSwitch = false;
    // The entry matches the engine's own name, ignoring case. The formed name would be
    // "Trojan.Packed.4096", so the exception has to be tested before the size is added.
    tables.exceptions.insert("trojan.packed");
    FakeProbe probe;
    FakeFile hit;
    hit.engine = 1;
    hit.engineName = "Trojan.Packed";
    probe.files["C:\\hit.exe"] = hit;
    StartDecision d = DecideStartedProgram(tables, kFolders, "C:\\hit.exe", probe, &FormName);
    EXPECT_EQ(d.answer, DriverAnswer::Allow);
    EXPECT_FALSE(d.notice);
    // The name check still blocks a listed file with the switch off.
    tables.exceptions.insert("adware.x");
    // The probe holds no file for this path, so without the name check the start would be allowed
    // as unreadable.
    EXPECT_EQ(DecideStartedProgram(tables, kFolders, "C:\\x.exe", probe, &FormName).answer,
              DriverAnswer::Deny);
}

TEST(DriverNoticeDecision, IsAFoundNotice) {
    QueuedNotice n = DriverNotice(MakeDriverRecord("Driver.Name", "C:\\found.exe", 0));
    // Found notices carry 202, where the blocked notices above carry 201.
    EXPECT_EQ(n.code, 202u);
    EXPECT_EQ(NoticeText(n.notice.itemName), "Driver.Name");
    EXPECT_EQ(NoticeText(n.notice.path), "C:\\found.exe");
}

TEST(RegistryEventClassifier, TableOfChanges) {
    struct Row {
        const char* text;
        std::optional<RegistryCategory> category;
    };
    // The fourth field is the changed path, and its last component is the value or subkey below
    // the watched key. Under the Run keys any name counts, but under Internet Explorer's main key
    // "Start Page" is classified and "Search Page" is not. Text after a further "|" is ignored,
    // and a line with too few fields or a path without a backslash gives no category.
    const Row rows[] = {
        {"0|Bad|12|HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Bad", kRegistryRunEntries},
        {"0|Bad|12|hklm\\software\\microsoft\\windows\\currentversion\\run\\Bad", kRegistryRunEntries},
        {"0|Bad|12|hklm\\software\\microsoft\\windows\\currentversion\\runonce\\Bad", kRegistryRunEntries},
        {"0|{x}|12|hklm\\software\\microsoft\\windows\\currentversion\\explorer\\browser helper objects\\{x}",
         kRegistryBrowserHelpers},
        {"0|{x}|12|hklm\\software\\microsoft\\internet explorer\\toolbar\\{x}", kRegistryToolbars},
        {"0|Start Page|12|hkcu\\software\\microsoft\\internet explorer\\main\\Start Page",
         kRegistryStartPage},
        {"0|Search Page|12|hkcu\\software\\microsoft\\internet explorer\\main\\Search Page", std::nullopt},
        {"0|AppInit_DLLs|12|HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows\\AppInit_DLLs",
         kRegistryOther},
        {"0|x|12|hklm\\software\\unwatched\\x", std::nullopt},
        {"0|x|12|nobackslash", std::nullopt},
        {"0|x|12", std::nullopt},
        {"", std::nullopt},
        {"0|Bad|12|hkcu\\software\\microsoft\\windows\\currentversion\\run\\Bad|extra", kRegistryRunEntries},
    };
    const RegistryWatchTables tables = DefaultRegistryWatchTables();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ClassifyRegistryEvent(tables, row.text), row.category);
    }
    // The process id is the third field; text that is not a number reads as 0.
    EXPECT_EQ(EventProcessId("0|x|4321|y"), 4321u);
    EXPECT_EQ(EventProcessId("0|x|abc|y"), 0u);
    // The writer's program the guard names in field 0, for a writer already gone.
    const struct {
        const char* text;
        const char* image;
    } writers[] = {
        {"added;C:\\windows\\regedit.exe|Evil|0|HKCU\\Run\\Evil", "C:\\windows\\regedit.exe"},
        {"added|Evil|0|HKCU\\Run\\Evil", ""},
        {"changed;C:\\a;b.exe|x|7|y", "C:\\a;b.exe"},
        {"", ""},
    };
    for (const auto& row : writers) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(EventWriterImage(row.text), row.image);
    }
}
