// The quarantine archive against outside tools: what we write passes unzip and 7z with the password and
// holds the saved files byte for byte; what zip -P writes restores through our reader; crafted archives
// change nothing.

#include "../../platform/tests/temp_target.h"
#include "qvcore/backup_archive.h"
#include "qvcore/scan_context.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using qv_test::TempTarget;

// Single quotes keep the shell from reading blanks, dollar signs and backslashes in paths and
// passwords. The text must hold no single quote itself, since that would end the quoting early.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// Runs a shell command; its exit status and standard output.
std::pair<int, std::string> Shell(const std::string& command) {
    // The redirection is appended to the command text, so in a pipeline it silences the last
    // command only.
    std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n;
    // fread with a byte count keeps NUL bytes, so a binary member printed by unzip -p arrives
    // whole.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose gives a wait status, not an exit code, hence WEXITSTATUS below. For a pipeline it is
    // the status of the last command.
    const int status = pclose(pipe);
    return {WEXITSTATUS(status), out};
}

std::string ReadHost(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string data;
    char buffer[65536];
    // The last, short read sets the stream's fail state, so gcount decides whether a tail is still
    // to be added: 100000 bytes come as 65536 and then 34464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
    return data;
}

void WriteHost(const stdfs::path& file, std::string_view data) {
    stdfs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the data is in the
    // file before the caller goes on.
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The same seed gives the same bytes on each run, so a failure can be repeated. About one byte in
// seven is forced to 'a', the others are spread over all values, NUL included.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random() % 7 == 0 ? 'a' : random());
    return data;
}

// Every file and folder below root with its content: the state a restore must leave alone.
std::map<std::string, std::string> Snapshot(const stdfs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        const std::string relative = stdfs::relative(entry.path(), root).string();
        // Links are tested first because is_directory follows them: a link to /tmp would otherwise
        // be recorded as a plain folder and a changed link target would go unnoticed. The iterator
        // itself does not descend into linked folders.
        if (entry.is_symlink())
            tree[relative] = "-> " + stdfs::read_symlink(entry.path()).string();
        else
            tree[relative] = entry.is_directory() ? std::string("<folder>") : ReadHost(entry.path());
    }
    return tree;
}

std::vector<std::string> BackupNames(const CBackupArchive& archive) {
    std::vector<std::string> names;
    // With the error code, a backup folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(archive.BackupFolder(), ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets the tests index and compare the names.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own temporary target, a machine opened on it and an archive whose program
// folder lies beside drive_c, so that snapshots and comparisons of drive_c do not see the
// archives.
class BackupArchiveTest : public ::testing::Test {
protected:
    BackupArchiveTest()
        : m_programFolder(m_target.Root() / "program"), m_machine(OpenMachine(m_target)),
          m_archive(m_programFolder.string(), [this] { return m_machine.get(); }) {}

    // A failed open is reported and yields null, because ASSERT cannot be used in a function that
    // returns a value.
    static std::unique_ptr<CTargetMachine> OpenMachine(const TempTarget& target) {
        auto machine = CTargetMachine::Open(target.Root().string());
        EXPECT_TRUE(machine);
        return machine ? std::move(*machine) : nullptr;
    }

    // For tests that expect exactly one archive. Another count is reported as a failure, but the
    // test goes on with the first name, or with an empty path if there is none.
    stdfs::path Only() {
        const auto names = BackupNames(m_archive);
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? stdfs::path() : stdfs::path(m_archive.BackupFolder()) / names[0];
    }

    // The order of these members matters: the folder and the machine are built from m_target, and
    // the archive's callback reads m_machine. Destruction runs the other way, so the archive goes
    // first and the target last.
    TempTarget m_target;
    stdfs::path m_programFolder;
    std::unique_ptr<CTargetMachine> m_machine;
    CBackupArchive m_archive;
};

TEST(BackupArchiveParts, PasswordInterleavesTheSeedWithItsDigest) {
    const std::string seed = kQuarantinePasswordSeed;
    // The checks below index by these sizes, so a wrong length must stop the test here.
    ASSERT_EQ(seed.size(), 31u);
    // printf '%s' adds no line end, which would change the digest. tr makes the hex digits upper
    // case, as the password needs them.
    auto [status, digest] = Shell("printf '%s' " + Quote(seed) + " | md5sum | tr a-f A-F");
    ASSERT_EQ(status, 0);
    const std::string password = CBackupArchive::BuildPassword(seed);
    ASSERT_EQ(password.size(), 62u);
    // 31 seed characters take the first 31 of the 32 hex digits, digest digit first, which makes
    // 62; the last digit is not used. For i = 0 the digit is at position 0 and the seed character
    // at position 1.
    for (std::size_t i = 0; i < seed.size(); ++i) {
        EXPECT_EQ(password[2 * i], digest[i]) << i;
        EXPECT_EQ(password[2 * i + 1], seed[i]) << i;
    }
}

TEST(BackupArchiveParts, ArchiveNamesAndTheirDates) {
    std::tm thursday{};
    // tm_year counts from 1900 and tm_mon from 0, so 107 and 3 are April 2007.
    thursday.tm_year = 107, thursday.tm_mon = 3, thursday.tm_mday = 12, thursday.tm_wday = 4;
    thursday.tm_hour = 15, thursday.tm_min = 30, thursday.tm_sec = 45;
    // The two digits between date and time are the weekday: 20070412, then 04 for Thursday, then
    // 153045.
    EXPECT_EQ(CBackupArchive::ArchiveBaseName(thursday), "2007041204153045");

    struct Row {
        const char* name;
        int date;
        // An archive counts as finished by its name when three numbers follow the sixteen digits.
        // The _2 that tells apart two archives of one second may stand before them and does not
        // change the answer.
        bool finished;
    };
    const Row rows[] = {
        {"2007041204153045", 20070412, false},
        {"2007041204153045-3-12-40960", 20070412, true},
        {"2007041204153045_2", 20070412, false},
        {"2007041204153045_2-1-1-99", 20070412, true},
        {"2007041204153045-3-12", 0, false},   // a count missing
        {"2007041204153045-3-12-x", 0, false}, // not a number
        {"2007131204153045-1-1-1", 0, false},  // month 13 is no date of ours
        {"20070412041530", 0, false},          // too short
        {"notes.txt", 0, false},
        {"2007041204153045.bak", 0, false},
        {"0000000000000000", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = CBackupArchive::ParseArchiveName(row.name);
        EXPECT_EQ(info.date, row.date);
        // Date 0 means the name is not one of the archive's own, and then the finished flag is
        // left unchecked.
        if (row.date != 0) {
            EXPECT_EQ(info.finished, row.finished);
        }
    }
}

TEST(BackupArchiveParts, ArchivesExpireNeverEarlierThanPromised) {
    struct Row {
        int date, keep, today;
        bool expired;
    };
    // The last day of the period still belongs to it: 12 April plus 90 days is 11 July by the
    // calendar, and on 11 July the archive is not yet expired.
    const Row rows[] = {
        {20070325, 7, 20070402, false}, // the 31-day March counted as 30 keeps it a day longer
        {20070325, 7, 20070403, true},
        {20070225, 7, 20070303, false}, // 30-day months would say 2 March; the calendar says 4 March
        {20070225, 7, 20070304, false},
        {20070225, 7, 20070305, true},
        {20071228, 7, 20080105, false}, // 28 + 7 = 35: 5 January by 30-day months
        {20071228, 7, 20080106, true},
        {20070412, 90, 20070711, false},
        {20070412, 1, 20070414, true},
        {20070412, 7, 20070101, false}, // dated in the future
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.date) + "+" + std::to_string(row.keep) + " on " +
                     std::to_string(row.today));
        EXPECT_EQ(CBackupArchive::IsExpired(row.date, row.keep, row.today), row.expired);
    }
}

TEST_F(BackupArchiveTest, OutsideToolsReadTheArchiveAndRestoreBringsTheTreeBack) {
    // One large file that compresses badly and one that compresses very well, so both kinds of
    // data pass through the archive.
    const std::string exe = RandomBytes(300000, 1);
    const std::string text(70000, 'x');
    m_target.Write("C:\\Program Files\\Glimmer\\glim.exe", exe);
    m_target.Write("C:\\Program Files\\Glimmer\\Sub\\deep\\notes.txt", text);
    m_target.Write("C:\\Program Files\\Glimmer\\Sub\\empty.dat", "");
    m_target.Write("C:\\windows\\glimhook.dll", "MZ hook");
    // The reference copy lies beside drive_c, not in it, so neither the archive nor the comparison
    // at the end picks it up.
    const stdfs::path original = m_target.Root() / "original";
    stdfs::copy(m_target.Root() / "drive_c", original, stdfs::copy_options::recursive);

    m_archive.Create();
    m_archive.AddFile("C:\\Program Files\\Glimmer");
    // AddFile returns 0 for a path it saved now and 1 for one it did not, whether the path was
    // already saved, in any letter case, or does not exist.
    EXPECT_EQ(m_archive.AddFile("C:\\windows\\glimhook.dll"), 0);
    EXPECT_EQ(m_archive.AddFile("C:\\PROGRAM FILES\\glimmer\\GLIM.EXE"), 1); // saved with its folder
    EXPECT_EQ(m_archive.AddFile("C:\\windows\\missing.exe"), 1);
    m_archive.AddLogEntry("[Adware.Glimmer]\r\n");
    EXPECT_EQ(m_archive.Close(), 0);

    const stdfs::path archive = Only();
    const std::string size = std::to_string(stdfs::file_size(archive));
    // The finished name can be checked against the archive: 7 is the number of items in File.jml,
    // 0 to 6, and the last number is the size of the archive file itself.
    EXPECT_TRUE(std::regex_match(archive.filename().string(), std::regex("[0-9]{16}-1-7-" + size)))
        << archive.filename();
    const std::string pw = Quote(m_archive.Password());
    EXPECT_EQ(Shell("unzip -P " + pw + " -tq " + Quote(archive)).first, 0);
    EXPECT_EQ(Shell("7z t -p" + pw + " " + Quote(archive)).first, 0);
    auto member = [&](const std::string& name) {
        return Shell("unzip -P " + pw + " -p " + Quote(archive) + " " + Quote(name)).second;
    };
    // The number before the equals sign is also the name of the member with the content, so
    // notes.txt is member 4. The ending |1 marks a folder and |0 a file, and a folder is listed
    // before what it contains.
    EXPECT_EQ(member("File.jml"), "[PATH]\r\n"
                                  "0=C:\\Program Files\\Glimmer|1\r\n"
                                  "1=C:\\Program Files\\Glimmer\\glim.exe|0\r\n"
                                  "2=C:\\Program Files\\Glimmer\\Sub|1\r\n"
                                  "3=C:\\Program Files\\Glimmer\\Sub\\deep|1\r\n"
                                  "4=C:\\Program Files\\Glimmer\\Sub\\deep\\notes.txt|0\r\n"
                                  "5=C:\\Program Files\\Glimmer\\Sub\\empty.dat|0\r\n"
                                  "6=C:\\windows\\glimhook.dll|0\r\n");
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(member("1") == exe);
    EXPECT_TRUE(member("4") == text);
    EXPECT_EQ(member("6"), "MZ hook");
    // The archive puts an empty line after the entry it was given.
    EXPECT_EQ(member("Log.txt"), "[Adware.Glimmer]\r\n\r\n");
    EXPECT_EQ(member("Reg.jml"), "Windows Registry Editor Version 5.00\r\n\r\n");

    // Both saved places are removed, so what the comparison finds later can only come from the
    // restore.
    stdfs::remove_all(m_target.Host("C:\\Program Files\\Glimmer"));
    stdfs::remove(m_target.Host("C:\\windows\\glimhook.dll"));
    const int steps = m_archive.OpenForRestore(archive.c_str());
    EXPECT_EQ(steps, 10); // seven saved items and three journal members
    EXPECT_EQ(m_archive.GetRestoreCount(), steps);
    // Each step returns its own position, 1 to 10, and after the last one -1, also when called
    // again. The loops in the tests below rely on that end value.
    for (int position = 1; position <= steps; ++position)
        EXPECT_EQ(m_archive.RestoreStep(), position);
    EXPECT_EQ(m_archive.RestoreStep(), -1);
    EXPECT_EQ(m_archive.RestoreStep(), -1);
    // diff -r ends with 0 only when both trees hold the same names and the same contents; times
    // and permissions are not compared.
    EXPECT_EQ(
        Shell("diff -r " + Quote(original.string()) + " " + Quote((m_target.Root() / "drive_c").string()))
            .first,
        0);
    // The library is back but not registered; the user is told.
    const std::string notes = ReadHost(m_programFolder / "Log" / "Restore.txt");
    EXPECT_NE(notes.find("C:\\windows\\glimhook.dll: restored, not registered"), std::string::npos) << notes;

    ASSERT_TRUE(m_archive.ViewLog(archive.c_str()));
    EXPECT_EQ(m_archive.ViewText(), "[Adware.Glimmer]\r\n\r\n");
}

TEST_F(BackupArchiveTest, ARunThatSavedNothingLeavesNoArchive) {
    m_archive.Create();
    m_archive.AddFile("C:\\nothing\\here.exe");
    // A log entry alone does not keep an archive; only a saved item would.
    m_archive.AddLogEntry("[Adware.Gone]\r\n");
    EXPECT_EQ(m_archive.Close(), 0); // nothing to save is no failure
    EXPECT_TRUE(BackupNames(m_archive).empty());

    // The same object starts a second run after Close, this time with nothing added at all.
    m_archive.Create();
    EXPECT_EQ(m_archive.Close(), 0);
    EXPECT_TRUE(BackupNames(m_archive).empty());
}

TEST_F(BackupArchiveTest, TwoArchivesOfOneSecondBothStay) {
    // The clock stands still at 12 April 2007, 15:30:45 UTC, so both archives ask for the same
    // sixteen digits and the second needs another name.
    m_archive.SetClock([] { return std::time_t(1176391845); });
    m_target.Write("C:\\a.exe", "first");
    m_target.Write("C:\\b.exe", "second");
    for (const char* file : {"C:\\a.exe", "C:\\b.exe"}) {
        m_archive.Create();
        m_archive.AddFile(file);
        m_archive.AddLogEntry("[x]\r\n");
        m_archive.Close();
    }
    const auto names = BackupNames(m_archive);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(CBackupArchive::ParseArchiveName(names[0]).date,
              CBackupArchive::ParseArchiveName(names[1]).date);
    const std::string pw = Quote(m_archive.Password());
    // A set, because the sorted names need not tell which archive was written first. Had the
    // second replaced the first, only one content would be found.
    std::set<std::string> contents;
    for (const auto& name : names)
        contents.insert(
            Shell("unzip -P " + pw + " -p " + Quote(m_archive.BackupFolder() + "/" + name) + " 0").second);
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST_F(BackupArchiveTest, PurgeDeletesOnlyExpiredArchivesOfItsOwnPattern) {
    m_archive.SetClock([] { return std::time_t(1176391845); }); // 12 April 2007
    m_archive.SetKeepDays(7);
    m_target.Write("C:\\a.exe", "saved");
    // A finished archive whose rename failed: it holds its file list, so it is kept until it expires.
    m_archive.Create();
    // This has to be a real archive, since after the rename below only its content can show that
    // it was finished.
    m_archive.AddFile("C:\\a.exe");
    m_archive.AddLogEntry("[x]\r\n");
    m_archive.Close();
    const std::string finished = BackupNames(m_archive).at(0);
    const std::string folder = m_archive.BackupFolder() + "/";
    // Taking the counts off the name leaves what a failed final rename leaves. The copy carries a
    // date of 1 March, so that its seven days are long over on 12 April.
    stdfs::rename(folder + finished, folder + "2007041004101010");
    stdfs::copy_file(folder + "2007041004101010", folder + "2007030101101010");

    // Besides the archives still within their seven days, this list holds names that do not fit
    // the pattern: a foreign extension, a plain text file and a month 13. Their age must not
    // matter.
    const std::vector<std::string> kept = {
        "2007040501101010-1-1-100", // 5 April + 7: kept through 12 April
        "2007041004101010",         // renaming failed, not expired
        "2007041204101010_1-1-1-9", "notes.txt", "2007030101101010.zip", "2007131201101010",
    };
    const std::vector<std::string> deleted = {
        "2007040401101010-1-1-100", // 4 April + 7 = 11 April
        "2006123101101010-2-2-2",
        "2007041204101010", // unfinished: no file list
        "2007030101101010", // finished by its content, but expired
    };
    // Names that already exist are the real archives made above; writing over them would destroy
    // the file list that the purge is to find.
    for (const auto& name : kept)
        if (!stdfs::exists(folder + name))
            WriteHost(folder + name, "not a zip");
    for (const auto& name : deleted)
        if (!stdfs::exists(folder + name))
            WriteHost(folder + name, "not a zip");
    m_archive.PurgeOldBackups();
    for (const auto& name : kept)
        EXPECT_TRUE(stdfs::exists(folder + name)) << name;
    for (const auto& name : deleted)
        EXPECT_FALSE(stdfs::exists(folder + name)) << name;

    m_archive.SuppressPurge(true);
    // The same name was deleted by the purge above, so only the suppression can be what keeps it
    // now.
    WriteHost(folder + "2006123101101010-2-2-2", "x");
    m_archive.PurgeOldBackups();
    EXPECT_TRUE(stdfs::exists(folder + "2006123101101010-2-2-2"));
}

// The kept value lies between 1 and 90. A value outside is moved to the nearer end and still
// reported as success: 365 becomes 90 and -5 becomes 1.
TEST_F(BackupArchiveTest, KeepDaysAreClampedAndStored) {
    struct Row {
        int days, kept;
    };
    for (const Row row : {Row{365, 90}, Row{90, 90}, Row{0, 1}, Row{-5, 1}, Row{14, 14}}) {
        SCOPED_TRACE(row.days);
        EXPECT_EQ(m_archive.SetKeepDays(row.days), 0);
        EXPECT_EQ(m_archive.GetKeepDays(), row.kept);
        // A second archive object on the same program folder has seen no SetKeepDays call, so it
        // can know the value only from what was stored.
        CBackupArchive reread(m_programFolder.string(), [this] { return m_machine.get(); });
        EXPECT_EQ(reread.GetKeepDays(), row.kept);
    }
}

TEST_F(BackupArchiveTest, FilesTooLargeForTheArchiveAreRefusedAndMarkedUnsaved) {
    const stdfs::path big = m_target.Host("C:\\big\\huge.iso");
    stdfs::create_directories(big.parent_path());
    { std::ofstream(big) << ""; }
    // 1234 bytes more than 4 GiB, which is past what the 32-bit size fields of a plain zip header
    // can hold.
    stdfs::resize_file(big, 4ull * 1024 * 1024 * 1024 + 1234); // sparse: costs no disk
    m_target.Write("C:\\big\\small.txt", "small");
    CKeyedStringStore filters;
    // The archive writes its UNSAVED marks into this store during the run, so it is set before
    // anything is added.
    m_archive.SetUnsavedStore(&filters);
    m_archive.Create();
    m_archive.AddFile("C:\\big");
    m_archive.AddLogEntry("[x]\r\n");
    m_archive.Close();
    // The marks are stored under the lower-case path, whatever the case of the path on disk.
    EXPECT_EQ(filters.GetEntry("c:\\big\\huge.iso", "FILTER"), CTextString("UNSAVED"));
    EXPECT_EQ(filters.GetEntry("c:\\big", "FILTER"),
              CTextString("UNSAVED")); // the folder is not deleted whole
    EXPECT_FALSE(filters.HasEntry("c:\\big\\small.txt", "FILTER"));
    // Two paths are marked in the store, the file and its folder, but the list holds a single
    // entry.
    ASSERT_EQ(m_archive.UnsavedPaths().size(), 1u);
    // The refused file must not spoil the archive: the rest still passes the test by unzip.
    EXPECT_EQ(Shell("unzip -P " + Quote(m_archive.Password()) + " -tq " + Quote(Only())).first, 0);
}

TEST_F(BackupArchiveTest, AnArchiveThatCannotBeFinishedSaysSoAndCountsNothingSaved) {
    m_target.Write("C:\\glim\\glim.exe", RandomBytes(20000, 3));
    CKeyedStringStore filters;
    m_archive.SetUnsavedStore(&filters);
    m_archive.Create();
    ASSERT_EQ(m_archive.AddFile("C:\\glim\\glim.exe"), 0);
    m_archive.ExportRegistryEntry(qv::platform::registry::Root::CurrentUser, "Software", nullptr);
    m_archive.AddLogEntry("[Adware.Glim]\r\n");
    // The size the archive has on disk at this moment becomes the limit, so that the writes Close
    // still has to make run into it.
    const auto held = static_cast<rlim_t>(stdfs::file_size(m_archive.ArchivePath()));
    // The limit is set in a child process because a lowered hard limit cannot be raised again
    // without privileges and would hinder the tests that follow.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The disk is full from here on: nothing past what the archive holds now can be written.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error that Close can see,
        // instead of ending the process.
        const rlimit limit{held, held};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Test failures noted in the child would not reach the parent, so each broken expectation
        // sets one bit and the sum becomes the exit status: 6 means that an archive stayed (2) and
        // the file counts as saved (4).
        int wrong = 0;
        if (m_archive.Close() != 1)
            wrong |= 1;
        if (!BackupNames(m_archive).empty())
            wrong |= 2;
        if (!m_archive.WhyNotSaved("C:\\glim\\glim.exe"))
            wrong |= 4;
        if (filters.GetEntry("c:\\glim\\glim.exe", "FILTER") != CTextString("UNSAVED"))
            wrong |= 8;
        // _exit runs no destructors and no exit handlers, so the child does not clean up the
        // temporary folder that the parent still uses.
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to decode, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: Close said finished; 2: an archive stayed; 4: the file counts as "
           "saved; 8: the repair is not told";
}

// ---- Archives made by zip -P

class ZipStage {
public:
    explicit ZipStage(const stdfs::path& folder) : m_folder(folder) { stdfs::create_directories(folder); }
    // The name is used as a file name in the stage folder and becomes the member's name in the
    // archive.
    void Add(const std::string& name, std::string_view data) { WriteHost(m_folder / name, data); }
    // Packs every staged name with zip -P (method: "-0" stored or "-6").
    stdfs::path Pack(const std::string& password, const std::string& method = "-6") {
        // The archive is written next to the stage folder, not into it, so zip does not find its
        // own output among the files to pack.
        const stdfs::path archive = m_folder.parent_path() / (m_folder.filename().string() + ".zip");
        // Changing into the folder first keeps the member names relative: File.jml and 0, without
        // the path of the stage.
        const int status = Shell("cd " + Quote(m_folder.string()) + " && zip -q -r " + method + " -P " +
                                 Quote(password) + " " + Quote(archive.string()) + " .")
                               .first;
        EXPECT_EQ(status, 0);
        return archive;
    }

private:
    stdfs::path m_folder;
};

TEST_F(BackupArchiveTest, AnArchiveMadeByZipRestoresThroughOurReader) {
    // -0 stores the members and -6 deflates them, so both ways of reading a member are used.
    for (const std::string method : {"-0", "-6"}) {
        SCOPED_TRACE(method);
        // Clears what the previous method restored; otherwise the second pass could succeed on old
        // files.
        stdfs::remove_all(m_target.Host("C:\\Zipped"));
        ZipStage stage(m_target.Root() / ("stage" + method));
        // Item 1 is a folder, and the folder Deep is not listed at all, so the restore has to
        // create it for b.txt.
        stage.Add("File.jml", "[PATH]\r\n0=C:\\Zipped\\a.bin|0\r\n1=C:\\Zipped\\Empty|1\r\n"
                              "2=C:\\Zipped\\Deep\\b.txt|0\r\n");
        stage.Add("Reg.jml", "Windows Registry Editor Version 5.00\r\n\r\n");
        stage.Add("Log.txt", "[Adware.Zipped]\r\n\r\n");
        const std::string a = RandomBytes(100000, 7);
        stage.Add("0", a);
        // The folder item is staged as a real folder, which zip -r packs as a directory entry.
        stdfs::create_directories(m_target.Root() / ("stage" + method) / "1");
        stage.Add("2", "deep text");
        const stdfs::path archive = stage.Pack(m_archive.Password(), method);

        const int steps = m_archive.OpenForRestore(archive.c_str());
        // Three listed items and three journal members.
        EXPECT_EQ(steps, 6);
        while (m_archive.RestoreStep() != -1) {
        }
        EXPECT_TRUE(ReadHost(m_target.Host("C:\\Zipped\\a.bin")) == a);
        EXPECT_EQ(ReadHost(m_target.Host("C:\\Zipped\\Deep\\b.txt")), "deep text");
        EXPECT_TRUE(stdfs::is_directory(m_target.Host("C:\\Zipped\\Empty")));
        ASSERT_TRUE(m_archive.ViewLog(archive.c_str()));
        EXPECT_EQ(m_archive.ViewText(), "[Adware.Zipped]\r\n\r\n");
    }
}

// Member names are the archive's, outside input: each note about one is one line of Log\Restore.txt.
TEST_F(BackupArchiveTest, ANoteAboutAMemberWhoseNameHoldsLineEndsIsOneLine) {
    ZipStage stage(m_target.Root() / "stage-forged");
    stage.Add("File.jml", "[PATH]\r\n0=C:\\Forged\\a.bin|0\r\n");
    stage.Add("Reg.jml", "Windows Registry Editor Version 5.00\r\n\r\n");
    stage.Add("Log.txt", "[Adware.Forged]\r\n\r\n");
    stage.Add("0", "a");
    // The line feed in this name would start a line of its own in the notes that reads like a
    // genuine message about another file. File.jml does not list the member, so a note about it is
    // certain to be due.
    stage.Add("x\nC:\\windows\\evil.exe: restored\tfine\r", "extra");
    const stdfs::path archive = stage.Pack(m_archive.Password());
    ASSERT_GT(m_archive.OpenForRestore(archive.c_str()), 0);
    while (m_archive.RestoreStep() != -1) {
    }
    const std::string notes = ReadHost(m_programFolder / "Log" / "Restore.txt");
    std::vector<std::string> lines;
    // Splits at CR LF pairs only and demands one at the very end. A lone CR or LF from a member
    // name stays inside its line and is caught by the check below.
    for (std::size_t start = 0; start < notes.size();) {
        const std::size_t end = notes.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << notes;
        lines.push_back(notes.substr(start, end - start));
        start = end + 2;
    }
    // The file must hold exactly the notes kept in memory, one line for each; an extra line from a
    // member name would make the lists differ.
    EXPECT_EQ(lines, m_archive.RestoreNotes());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
    // Control characters are written out as <LF>, <TAB> and <CR>, so the name stays readable in
    // its note.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "member x<LF>C:\\windows\\evil.exe: restored<TAB>fine<CR>: not restored, the file list "
                  "does not name it"),
        lines.end())
        << notes;
}

TEST_F(BackupArchiveTest, ARestoreNeverOverwritesADifferentFile) {
    m_target.Write("C:\\app\\tool.exe", "quarantined");
    m_archive.Create();
    m_archive.AddFile("C:\\app\\tool.exe");
    m_archive.AddLogEntry("[x]\r\n");
    m_archive.Close();
    const stdfs::path archive = Only();

    // Another file now stands under the saved name, which is the conflict the restore has to
    // solve.
    m_target.Write("C:\\app\\tool.exe", "installed since");
    ASSERT_GT(m_archive.OpenForRestore(archive.c_str()), 0);
    while (m_archive.RestoreStep() != -1) {
    }
    // The saved content gets its own name back, and the file that was in the way is moved aside
    // with .qvsaved added, so neither is lost.
    EXPECT_EQ(ReadHost(m_target.Host("C:\\app\\tool.exe")), "quarantined");
    EXPECT_EQ(ReadHost(m_target.Host("C:\\app\\tool.exe.qvsaved")), "installed since");

    // The same content again is left as it is, nothing moved aside.
    ASSERT_GT(m_archive.OpenForRestore(archive.c_str()), 0);
    while (m_archive.RestoreStep() != -1) {
    }
    EXPECT_FALSE(stdfs::exists(m_target.Host("C:\\app\\tool.exe.qvsaved2")));
    // The complete list of names is compared, so a leftover under an unexpected name is noticed
    // too.
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(m_target.Host("C:\\app")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"tool.exe", "tool.exe.qvsaved"})); // no temporary file left
}

// Offsets of a member's local and central headers in a zip file.
struct HeaderOffsets {
    std::size_t local = std::string::npos, central = std::string::npos;
};

// Scans for the two header signatures. The name follows 30 bytes after the start of a local header
// and 46 after that of a central one. Comparing the length field as well keeps "0" from matching a
// longer name that starts with 0; only its low byte is read, so names must be shorter than 256
// bytes. An offset that is not found stays npos.
HeaderOffsets FindHeaders(const std::string& zip, const std::string& name) {
    HeaderOffsets at;
    // The bound keeps both name offsets, i + 30 and i + 46, inside the string; compare throws when
    // it starts past the end.
    for (std::size_t i = 0; i + 46 < zip.size(); ++i) {
        if (zip.compare(i, 4, "PK\x03\x04") == 0 && zip.compare(i + 30, name.size(), name) == 0 &&
            static_cast<unsigned char>(zip[i + 26]) == name.size())
            at.local = i;
        if (zip.compare(i, 4, "PK\x01\x02") == 0 && zip.compare(i + 46, name.size(), name) == 0 &&
            static_cast<unsigned char>(zip[i + 28]) == name.size())
            at.central = i;
    }
    return at;
}

// Zip fields are little-endian, low byte first: 4000 is 0x0FA0 and is written as A0 0F 00 00.
void Put32(std::string& zip, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        zip[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

TEST_F(BackupArchiveTest, CraftedArchivesAreRefusedAndLeaveTheTreeAlone) {
    m_target.Write("C:\\keep\\existing.txt", "the user's file");
    // A link inside the drive that leads out of it: a path through it looks ordinary, so it can be
    // refused only by looking at the file system.
    stdfs::create_directory_symlink("/tmp", m_target.Host("C:\\outlink"));
    // The random number keeps files that another run left in /tmp from being taken for an escape
    // in this one.
    const std::string outside = "qv-restore-escape-" + std::to_string(std::random_device()());
    const std::string keyPath = "Software\\Victim";
    // The key has to exist, or the journals that try to delete it would change nothing even if
    // they were obeyed.
    ASSERT_TRUE(
        m_machine->Registry().value()->create_key(qv::platform::registry::Root::CurrentUser, keyPath));

    struct Row {
        const char* name;
        // An empty path leaves the file list without items, so in those rows the journal alone is
        // on trial.
        std::string path;    // the file list's path of member "0"
        std::string journal; // Reg.jml
        // Rows that give three values stay at None; only the last two have their archive bytes
        // changed after packing.
        enum { None, BadCrc, Shorter } tamper = None;
    };
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // The deletion row also creates an ordinary key. As the hive must stay byte for byte the same,
    // that part may not be carried out either. The last two rows name an existing file, whose
    // content must survive the failed member.
    const Row rows[] = {
        {"dot-dot escape", "C:\\..\\..\\..\\..\\tmp\\" + outside, header},
        {"dot-dot inside", "C:\\keep\\..\\..\\" + outside, header},
        {"outside drive", "Z:\\tmp\\" + outside, header},
        {"relative", outside, header},
        {"device name", "C:\\keep\\con.txt", header},
        {"device name bare", "C:\\keep\\LPT1", header},
        {"stream", "C:\\keep\\existing.txt:hidden", header},
        {"link escape", "C:\\outlink\\" + outside, header},
        {"protected folder", "C:\\windows", header},
        {"deletion line", "",
         header + "[-HKEY_CURRENT_USER\\Software\\Victim]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Planted]\r\n"
                  "\"a\"=\"b\"\r\n"},
        {"value deletion", "", header + "[HKEY_CURRENT_USER\\Software\\Victim]\r\n\"v\"=-\r\n"},
        {"foreign root", "", header + "[HKEY_PERFORMANCE_DATA\\x]\r\n"},
        {"bad CRC", "C:\\keep\\existing.txt", header, Row::BadCrc},
        {"oversized member", "C:\\keep\\existing.txt", header, Row::Shorter},
    };
    // Both states are taken once, before the first row. Each row is compared with them, so a
    // change made by one row also shows in those after it.
    const auto before = Snapshot(m_target.Root() / "drive_c");
    const auto hiveBefore = ReadHost(m_target.Root() / "user.reg");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's index gives every archive a stage folder of its own, stage-0, stage-1 and so
        // on, so no members remain from the row before.
        const stdfs::path folder = m_target.Root() / ("stage-" + std::to_string(&row - rows));
        ZipStage stage(folder);
        stage.Add("File.jml",
                  row.path.empty() ? std::string("[PATH]\r\n") : "[PATH]\r\n0=" + row.path + "|0\r\n");
        stage.Add("Reg.jml", row.journal);
        stage.Add("0", std::string(5000, 'E'));
        // Stored, not deflated, so that a position in the content is also a position in the
        // member's data, which the tampering below counts on.
        stdfs::path archive = stage.Pack(m_archive.Password(), "-0");
        if (row.tamper != Row::None) {
            std::string zip = ReadHost(archive);
            const HeaderOffsets at = FindHeaders(zip, "0");
            ASSERT_NE(at.local, std::string::npos);
            ASSERT_NE(at.central, std::string::npos);
            if (row.tamper == Row::BadCrc) {
                // The length of the extra field, two bytes with the low one first. The data starts
                // behind that field, so its position cannot be a constant.
                const std::size_t extra = static_cast<unsigned char>(zip[at.local + 28]) |
                                          static_cast<unsigned char>(zip[at.local + 29]) << 8;
                // Skips the 30-byte header, the one-byte name, the extra field and the 12 bytes
                // that zip encryption puts before the data, then changes byte 100 of the content.
                // The 12 bytes stay intact, so the password is still accepted and only the
                // checksum can show the damage.
                zip[at.local + 30 + 1 + extra + 12 + 100] ^= 0x55;
            } else {
                // Offset 24 of the central header is the uncompressed size: it now promises 4000
                // bytes while the member yields 5000.
                Put32(zip, at.central + 24, 4000);
                // Zip may leave the size in the local header at zero and write it after the data
                // instead. Such a zero is kept; a real size is changed to match the central
                // header.
                if (zip.compare(at.local + 22, 4, std::string(4, '\0')) != 0)
                    Put32(zip, at.local + 22, 4000);
            }
            WriteHost(archive, zip);
        }
        // Opening succeeds even for these archives: the refusal comes as a note on the item,
        // during the open or the steps, not as a failed open.
        EXPECT_GT(m_archive.OpenForRestore(archive.c_str()), 0);
        while (m_archive.RestoreStep() != -1) {
        }
        const auto& notes = m_archive.RestoreNotes();
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
            return note.find("refused") != std::string::npos;
        })) << ::testing::PrintToString(notes);
        // The escape rows aim at /tmp, which the snapshot of drive_c does not cover, so it is
        // checked on its own.
        EXPECT_FALSE(stdfs::exists("/tmp/" + outside));
        EXPECT_EQ(Snapshot(m_target.Root() / "drive_c"), before);
        EXPECT_EQ(ReadHost(m_target.Root() / "user.reg"), hiveBefore);
    }
}

} // namespace
