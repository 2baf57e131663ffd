// The controller with its threads, against the scripted drivers, on a small target of Wine's registry.

#include "platform/ipc.h"
#include "platform/process.h"
#include "platform/reboot_ops.h"
#include "platform/registry.h"
#include "qv_paths.h"
#include "qvmonctrl/controller.h"
#include "qvmonctrl/driver_codes.h"
#include "scripted_driver.h"
#include "test_target.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ipc = qv::platform::ipc;
namespace registry = qv::platform::registry;
using namespace std::chrono_literals;
using qvmon_test::PackWithQvdb;
using qvmon_test::TestTarget;
using qvmon_test::WriteTemp;

namespace {

const std::filesystem::path kTestFiles = "/usr/share/clamav-testfiles";

// Holds either kind of notice, so that tests can check them in one list; category and processId
// stay 0 for a monitor notice.
struct Received {
    std::uint32_t code;
    std::string name; // registry notices: the registry path that changed
    std::string path; // registry notices: the writing program
    std::uint32_t category = 0;
    std::uint32_t processId = 0;
};

// Each test gets a fresh target, scripted drivers and a controller. The controller works on its
// own threads, while the window is answered only when the test calls wait on it, which lets a test
// hold notices back on purpose. m_mutex guards m_log alone, as m_received is filled on the test
// thread.
class MonitorControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here still runs TearDown, with no controller made yet; that is why TearDown tests
        // the pointer.
        if (!m_target.Ready())
            GTEST_SKIP() << m_target.Why();
        m_dbFolder = m_target.Folder() / "db";
        MonitorController::Options options;
        options.targetFolder = m_target.Folder().string();
        options.hostProgram = std::string(QV_BIN_DIR) + "/qvmon";
        // A short rest between empty polls keeps the tests quick.
        options.idleWait = 1ms;
        m_monitor = std::make_unique<MonitorController>(options);
        // Lines can come from the controller's threads while the test looks through them, hence
        // the lock here and in Logged.
        m_monitor->SetLogSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_log.emplace_back(line);
        });
        // The process id keeps the windows of test programs running side by side apart.
        m_title = "qvmonctrl-test-" + std::to_string(qv::platform::process::current_pid());
    }

    void TearDown() override {
        if (m_monitor)
            m_monitor->Stop();
        // The controller must go before the fixture's members do: m_log and m_mutex are declared
        // after it and so are destroyed first, while its sink still uses both.
        m_monitor.reset();
    }

    // Opens the tray's window on the test thread.
    void OpenWindow() {
        auto window = ipc::Window::open(m_title, [this](const ipc::Message& message) -> std::int64_t {
            Received r{message.code, {}, {}};
            // The size of the data decides which reader accepts it, so the two kinds need no look
            // at the code.
            if (auto notice = ReadMonitorNotice(message.data)) {
                r.name = NoticeText(notice->itemName);
                r.path = NoticeText(notice->path);
            } else if (auto change = ReadRegistryChangeNotice(message.data)) {
                r.name = NoticeText(change->registryPath);
                r.path = NoticeText(change->programPath);
                r.category = change->category;
                r.processId = change->processId;
            }
            m_received.push_back(r);
            return 0;
        });
        ASSERT_TRUE(window) << window.error().message();
        m_window = std::move(*window);
    }

    // Answers the window until every event is answered and `notices` notices came.
    void Pump(std::size_t notices) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Both conditions must hold before the loop ends early, since an event can be answered
        // well before its notice arrives. The deadline turns a hang into a failed check below.
        while ((!m_driver.AllAnswered() || m_received.size() < notices) &&
               std::chrono::steady_clock::now() < deadline)
            m_window->wait(5ms);
        // An ASSERT in a helper leaves only the helper, so the test itself goes on after a failure
        // here.
        ASSERT_TRUE(m_driver.AllAnswered());
        ASSERT_EQ(m_received.size(), notices);
    }

    std::string NamesDatabase(const std::string& text) { return PackWithQvdb(m_dbFolder, "names.dat", text); }

    bool Logged(std::string_view part) {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_log.begin(), m_log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // The zaraz codes sent, without the polls' get requests.
    std::vector<std::uint32_t> FilterCodes() {
        std::vector<std::uint32_t> codes;
        for (std::uint32_t code : m_driver.Codes(kFilterServiceName))
            if (code != IOCTL_ZARAZ_GET_NOTICE && code != IOCTL_ZARAZ_GET_OPEN_EVENT &&
                code != IOCTL_ZARAZ_GET_START_EVENT)
                codes.push_back(code);
        return codes;
    }

    TestTarget m_target;
    std::filesystem::path m_dbFolder;
    ScriptedDriver m_driver;
    std::unique_ptr<MonitorController> m_monitor;
    std::string m_title;
    std::unique_ptr<ipc::Window> m_window;
    std::vector<Received> m_received;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

} // namespace

TEST_F(MonitorControllerTest, StartPauseResumeAndStopSendTheirCodesInOrder) {
    // A title no window has does not fail the start, which answers 1 and only logs what becomes of
    // the notices.
    EXPECT_EQ(m_monitor->Start("no window has this title"), 1);
    EXPECT_TRUE(Logged("notices are dropped"));
    // The exceptions reloaded at each start make the filter judge every file again.
    const std::vector<std::uint32_t> started = {IOCTL_ZARAZ_INIT,  IOCTL_ZARAZ_SET_DRIVES,
                                                IOCTL_ZARAZ_START, IOCTL_ZARAZ_SET_HOST_NAME,
                                                IOCTL_ZARAZ_START, IOCTL_ZARAZ_FORGET_VERDICTS};
    EXPECT_EQ(FilterCodes(), started);
    for (const auto& call : m_driver.Calls()) {
        if (call.code == IOCTL_ZARAZ_SET_DRIVES) {
            ASSERT_EQ(call.input.size(), 4u);
            std::uint32_t mask = 0;
            std::memcpy(&mask, call.input.data(), 4);
            // Bit n stands for the nth drive letter counted from A as 0, so C is bit 2 and Z is
            // bit 25.
            EXPECT_EQ(mask & (1u << 2), 1u << 2); // C:
            EXPECT_EQ(mask & (1u << 25), 0u);     // never Z:, the host's root
        }
        if (call.code == IOCTL_ZARAZ_SET_HOST_NAME) {
            // The name is sent in a fixed field of 15 bytes: 5 letters and 10 zeros.
            EXPECT_EQ(call.input, std::string("qvmon") + std::string(10, '\0'));
        }
    }
    EXPECT_EQ(m_monitor->Pause(), 0); // the registry guard is not open: its pause fails
    EXPECT_FALSE(m_monitor->Running());
    EXPECT_EQ(m_monitor->Start(m_title), 1); // resumes without installing again
    std::vector<std::uint32_t> resumed = started;
    // A resume sends neither INIT nor SET_DRIVES and only one START, so four codes join the six of
    // the first start.
    for (std::uint32_t code :
         {IOCTL_ZARAZ_PAUSE, IOCTL_ZARAZ_SET_HOST_NAME, IOCTL_ZARAZ_START, IOCTL_ZARAZ_FORGET_VERDICTS})
        resumed.push_back(code);
    EXPECT_EQ(FilterCodes(), resumed);
    EXPECT_EQ(m_monitor->Stop(), 0);
    resumed.push_back(IOCTL_ZARAZ_STOP);
    EXPECT_EQ(FilterCodes(), resumed);
    EXPECT_FALSE(qv::platform::service::Manager::is_running(kFilterServiceName));
}

TEST_F(MonitorControllerTest, WithoutADeviceStartSaysSoAndARefusedStartFails) {
    // Two failures with different answers: when the driver service cannot be started, Start
    // returns 1 though nothing runs, but when the opened driver refuses its START code it returns
    // 0. Running is false in both cases, so callers cannot go by the return value alone.
    m_driver.RefuseStart(true);
    EXPECT_EQ(m_monitor->Start(m_title), 1);
    EXPECT_FALSE(m_monitor->Running());
    EXPECT_TRUE(Logged("protection not started"));
    m_driver.RefuseStart(false);
    m_driver.FailCode(IOCTL_ZARAZ_START);
    EXPECT_EQ(m_monitor->Start(m_title), 0);
    EXPECT_FALSE(m_monitor->Running());
}

TEST_F(MonitorControllerTest, EveryEventIsAnsweredOnceAndNoticesReachTheTray) {
    m_target.WriteFile("C:\\Program Files\\Clean\\clean.exe", "MZ clean program");
    // One file rule and one folder rule under the same name; $PROGRAMDIR stands for C:\Program
    // Files on this target.
    ASSERT_EQ(m_monitor->LoadDatabase(NamesDatabase("[Adware.One]\nF=$PROGRAMDIR\\One\\one.exe\n"
                                                    "D=$PROGRAMDIR\\OneData\n"),
                                      0),
              0);
    // The capitals differ from the database entry, as the match must not depend on case.
    m_driver.AddOpenEvent("C:\\Program Files\\One\\ONE.EXE");
    m_driver.AddOpenEvent("C:\\Program Files\\OneData\\x.dat");
    m_driver.AddOpenEvent("C:\\Program Files\\Clean\\clean.exe");
    m_driver.AddStartEvent("\\??\\C:\\Program Files\\One\\one.exe");
    m_driver.AddStartEvent("C:\\Program Files\\Clean\\clean.exe");
    // A device path without a drive letter cannot be checked against the tables, so it is allowed
    // and logged.
    m_driver.AddStartEvent("\\Device\\Volume\\x.exe");
    m_driver.AddNotice("Driver.Found", "C:\\found.exe");
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    // Three denied events bring a notice each, and the driver's own notice makes four; allowed
    // events bring none.
    Pump(4);
    m_monitor->Stop();

    const auto events = m_driver.Events();
    const std::vector<std::uint32_t> expected = {IOCTL_ZARAZ_DENY, IOCTL_ZARAZ_DENY,  IOCTL_ZARAZ_ALLOW,
                                                 IOCTL_ZARAZ_DENY, IOCTL_ZARAZ_ALLOW, IOCTL_ZARAZ_ALLOW};
    // The events stand in the order they were added. Exactly one answer each is asked for, since a
    // driver waits on every event and a second answer would belong to none.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(events[i].text);
        ASSERT_EQ(events[i].answers.size(), 1u);
        EXPECT_EQ(events[i].answers[0], expected[i]);
    }
    EXPECT_EQ(m_driver.StrayAnswers(), 0);
    EXPECT_TRUE(Logged("not judged"));
    // The blocked start also went to the registry guard's code (a device not open here: no call).
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& r : m_received)
        got.emplace_back(r.code, r.name + " " + r.path);
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::uint32_t, std::string>> want = {
        {201, "Adware.One C:\\Program Files\\OneData\\x.dat"},
        {201, "Adware.One C:\\Program Files\\One\\ONE.EXE"},
        {201, "Adware.One C:\\Program Files\\One\\one.exe"},
        {202, "Driver.Found C:\\found.exe"},
    };
    EXPECT_EQ(got, want);
}

TEST_F(MonitorControllerTest, PauseOnTheTraysOwnThreadReturnsWhileANoticeIsOnItsWay) {
    ASSERT_EQ(m_monitor->LoadDatabase(NamesDatabase("[Adware.One]\nF=C:\\a.exe|C:\\b.exe|C:\\c.exe\n"), 0),
              0);
    for (const char* file : {"C:\\a.exe", "C:\\b.exe", "C:\\c.exe"})
        m_driver.AddOpenEvent(file);
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    // All three opens are answered though no notice has been taken, so judging a file does not
    // depend on the tray.
    ASSERT_TRUE(m_driver.WaitUntilAnswered(20s));
    // The window is not answered: the sender waits on it. Pause must not wait for the sender.
    m_monitor->Pause();
    // Nothing has called wait on the window so far, so its handler cannot have run.
    EXPECT_EQ(m_received.size(), 0u);
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    // The pause lost nothing: the notice on its way and those still queued all arrive once the
    // window is answered.
    Pump(3);
    EXPECT_EQ(m_received[0].path, "C:\\a.exe"); // one sender: in order
    EXPECT_EQ(m_received[1].path, "C:\\b.exe");
    EXPECT_EQ(m_received[2].path, "C:\\c.exe");
}

TEST_F(MonitorControllerTest, ASignatureHitOnClamExeIsBlocked) {
    if (!std::filesystem::exists(kTestFiles / "clam.exe"))
        GTEST_SKIP() << "clamav-testfiles is not installed";
    std::string bytes(std::filesystem::file_size(kTestFiles / "clam.exe"), '\0');
    std::ifstream(kTestFiles / "clam.exe", std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m_target.WriteFile("C:\\Program Files\\clam.exe", bytes);
    // clam.exe's one section is its first 512 bytes (md5sum is the oracle of its digest).
    std::string digest =
        qvmon_test::Run("head -c 512 " + (kTestFiles / "clam.exe").string() + " | md5sum | cut -c1-32");
    // The command's output ends in a newline; cutting it to the 32 hex digits keeps that out of
    // the signature line.
    digest.resize(32);
    // The line gives the name, the digest and the section's size of 512 bytes.
    const std::string signatures = WriteTemp(m_dbFolder, "clam.mdb", "Clam.Section:" + digest + ":512\n");
    ASSERT_EQ(m_monitor->LoadSignatures(signatures.c_str(), 100), 0);
    // The loaded signatures are built before the start event is judged, so that the scan can use
    // them.
    ASSERT_EQ(m_monitor->BuildSignatures(), 0);
    m_driver.AddStartEvent("C:\\Program Files\\clam.exe");
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    Pump(1);
    const auto events = m_driver.Events();
    ASSERT_EQ(events[0].answers.size(), 1u);
    EXPECT_EQ(events[0].answers[0], IOCTL_ZARAZ_DENY);
    // The reported name is the signature's name with the file's size added after a dot.
    const std::string name = "Clam.Section." + std::to_string(bytes.size());
    EXPECT_EQ(m_received[0].name, name);
    // The denial carries the name back to the driver in its record, so the driver and the tray are
    // told the same.
    DriverExceptionRecord record = ReadDriverRecord(events[0].answerRecord);
    EXPECT_EQ(std::string(record.name), name);
    EXPECT_EQ(record.flag, 0);
    m_monitor->UnloadSignatures();
}

TEST_F(MonitorControllerTest, ADigestHitAgreesWithMd5sum) {
    // The size is 2 + 3000 = 3002 bytes, so the name expected at the end is Trojan.Digest.3002.
    const std::string program = "MZ" + std::string(3000, 'q');
    const std::string host = m_target.WriteFile("C:\\digest.exe", program);
    std::string digest = qvmon_test::Run("md5sum '" + host + "' | cut -c1-32");
    digest.resize(32);
    // md5sum prints small letters, but the probe computes its digest in capitals and the section
    // name is looked up as written.
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    // Kind 1 loads sizes and digests: SIZE must match the file's length, and the section name its
    // MD5.
    ASSERT_EQ(
        m_monitor->LoadDatabase(PackWithQvdb(m_dbFolder, "sizes.dat",
                                             "[" + digest + "]\nSIZE=" + std::to_string(program.size()) +
                                                 "\nNAME=Trojan.Digest\n"),
                                1),
        0);
    m_driver.AddStartEvent("C:\\digest.exe");
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    Pump(1);
    EXPECT_EQ(m_received[0].name, "Trojan.Digest." + std::to_string(program.size()));
}

TEST_F(MonitorControllerTest, DatabasesFromQvdb) {
    // Kind-0 loads add up; the user file is text whatever the case of its name.
    ASSERT_EQ(m_monitor->LoadDatabase(NamesDatabase("[Adware.One]\nF=C:\\One.exe\n"), 0), 0);
    // This file is written as plain text, not packed, and the loader has to know it by its name in
    // spite of the capitals.
    const std::string user = WriteTemp(m_dbFolder, "QVUSER.QVD", "[Adware.User]\nF=C:\\User.exe\n");
    ASSERT_EQ(m_monitor->LoadDatabase(user, 0), 0);
    auto tables = m_monitor->Tables();
    EXPECT_EQ(tables->names.at("c:\\one.exe"), "Adware.One");
    EXPECT_EQ(tables->names.at("c:\\user.exe"), "Adware.User");

    // A wrong tag, a damaged body, a missing or empty file: 1, and no table changes.
    const std::string wrongTag =
        PackWithQvdb(m_dbFolder, "tag.dat", "[Adware.Tag]\nF=C:\\tag.exe\n", "--tag other");
    std::string damaged = PackWithQvdb(m_dbFolder, "damaged.dat", "[Adware.Damaged]\nF=C:\\d.exe\n");
    // Cutting the packed file to 40 bytes leaves a body that cannot be unpacked whole.
    std::filesystem::resize_file(damaged, 40);
    const std::string empty = WriteTemp(m_dbFolder, "empty.dat", "");
    // Each bad file goes through both database kinds and the protection loader, as each of them
    // must refuse it.
    for (const std::string& bad : {wrongTag, damaged, empty, (m_dbFolder / "missing.dat").string()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m_monitor->LoadDatabase(bad, 0), 1);
        EXPECT_EQ(m_monitor->LoadDatabase(bad, 1), 1);
        EXPECT_EQ(m_monitor->LoadProtectionDatabase(bad, 0), 1);
    }
    // This compares the pointers, not the contents, so even publishing an equal copy would fail
    // it.
    EXPECT_EQ(m_monitor->Tables(), tables); // the same snapshot: nothing was published

    // Protection targets: XOR 0x6B, sections without BLOCK ignored.
    ASSERT_EQ(m_monitor->LoadProtectionDatabase(
                  PackWithQvdb(m_dbFolder, "ptb.dat",
                               "[Guard.On]\nBLOCK=1\nFILE=C:\\Guarded.txt\n[Guard.Off]\nFILE=C:\\free.txt\n",
                               "--xor-byte 6B"),
                  0),
              0);
    EXPECT_EQ(m_monitor->LoadProtectionDatabase(NamesDatabase("[x]\n"), 1),
              1); // a Blowfish body is no XOR body
    // Loading alone does not show the targets in the tables here; they are checked once
    // StartProtectionTargets has been called.
    EXPECT_EQ(m_monitor->StartProtectionTargets(), 1);
    EXPECT_EQ(m_monitor->Tables()->protection.at("c:\\guarded.txt"), "Guard.On");
    EXPECT_FALSE(m_monitor->Tables()->protection.contains("c:\\free.txt"));

    m_monitor->UnloadDatabases();
    EXPECT_TRUE(m_monitor->Tables()->names.empty());
    EXPECT_TRUE(m_monitor->Tables()->protection.empty());
}

TEST_F(MonitorControllerTest, ExceptionsAreSavedOnAFreshTargetAndReachTheDriver) {
    // Opens the hives from their files again at each use, so the checks see what the controller
    // saved and not a copy read earlier.
    auto hives = [&] {
        auto reg = registry::Registry::open({(m_target.Folder() / "system.reg").string(),
                                             (m_target.Folder() / "user.reg").string(),
                                             (m_target.Folder() / "userdef.reg").string()});
        // An ASSERT cannot stand in a lambda that returns a value, so this is an EXPECT.
        EXPECT_TRUE(reg);
        return std::move(*reg);
    };
    ASSERT_FALSE(hives().key_exists(registry::Root::CurrentUser, "Software\\MORVA\\EXCEPT"));
    EXPECT_EQ(m_monitor->AddException("Adware.First", "C:\\first.exe"), 0);
    auto key = hives().open_key(registry::Root::CurrentUser, "Software\\MORVA\\EXCEPT");
    ASSERT_TRUE(key) << "the first exception made its key";
    // The 99 tells a missing value from a stored 0.
    EXPECT_EQ(key->query_dword("Adware.First").value_or(99), 0u);
    // The table keeps names in small letters, while the registry value keeps the caller's
    // spelling.
    EXPECT_TRUE(m_monitor->Tables()->exceptions.contains("adware.first"));

    ASSERT_TRUE(
        hives().create_key(registry::Root::CurrentUser, "Software\\MORVA")->set_dword("SCAN_EXCEPT", 1));
    ASSERT_EQ(m_monitor->Start(m_title), 1); // reloads the list and hands it to the driver
    std::vector<DriverExceptionRecord> sent;
    for (const auto& call : m_driver.Calls())
        if (call.code == IOCTL_ZARAZ_ADD_EXCEPTION)
            sent.push_back(ReadDriverRecord(call.input));
    // Two records for one exception: the first has an empty name, and the exception itself follows
    // it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::string(sent[0].name), "");
    EXPECT_EQ(std::string(sent[1].name), "Adware.First");
    EXPECT_EQ(sent[1].flag, 0); // the switch is on
    EXPECT_TRUE(m_monitor->Tables()->exceptSwitch);
    EXPECT_TRUE(m_monitor->Tables()->exceptions.contains("adware.first"));
}

TEST_F(MonitorControllerTest, RepairDeletesFilesAndLeavesFolders) {
    const std::string host = m_target.WriteFile("C:\\bad\\bad.exe", "MZ");
    EXPECT_EQ(m_monitor->Repair("C:\\bad\\bad.exe"), 0);
    EXPECT_FALSE(std::filesystem::exists(host));
    // A file that is already gone counts as repaired, so calling twice does no harm.
    EXPECT_EQ(m_monitor->Repair("C:\\bad\\bad.exe"), 0); // gone already
    // A folder also answers 0, and only the log tells that it was left in place.
    EXPECT_EQ(m_monitor->Repair("C:\\bad"), 0);
    EXPECT_TRUE(std::filesystem::exists(m_target.HostPath("C:\\bad")));
    EXPECT_TRUE(Logged("not deleted, a folder"));
}

TEST_F(MonitorControllerTest, TheReplayToolPrintsEachAnswerAndNotice) {
    const std::string names = NamesDatabase("[Adware.One]\nF=$PROGRAMDIR\\One\\one.exe\n");
    // Each line is a kind, a space and the path; a notice has its name and path split by a bar,
    // and a line starting with # is a comment.
    const std::string events =
        WriteTemp(m_dbFolder, "events.txt",
                  "# a listed file, a clean one, a listed start, a driver's own notice\n"
                  "open C:\\Program Files\\One\\One.exe\n"
                  "open C:\\clean.txt\n"
                  "start \\??\\C:\\Program Files\\One\\one.exe\n"
                  "notice Driver.Found|C:\\found.exe\n");
    // Standard error is thrown away, so only the answers and notices the tool prints are searched.
    const std::string output =
        qvmon_test::Run(std::string(QV_BIN_DIR) + "/qvmonreplay --target '" + m_target.Folder().string() +
                        "' --names '" + names + "' '" + events + "' 2>/dev/null");
    // The answer line repeats the event as it was written, prefix included, while the notice lines
    // below show the path without it.
    EXPECT_NE(output.find("open C:\\Program Files\\One\\One.exe -> deny\n"), std::string::npos) << output;
    EXPECT_NE(output.find("open C:\\clean.txt -> allow\n"), std::string::npos) << output;
    EXPECT_NE(output.find("start \\??\\C:\\Program Files\\One\\one.exe -> deny\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("notice 201 Adware.One C:\\Program Files\\One\\One.exe\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("notice 201 Adware.One C:\\Program Files\\One\\one.exe\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("notice 202 Driver.Found C:\\found.exe\n"), std::string::npos) << output;
}

namespace {

// A copy of the host's sleep at host path, started; its pid.
pid_t StartSleeper(const std::string& hostPath) {
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    std::filesystem::copy_file("/bin/sleep", hostPath, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(hostPath, std::filesystem::perms::owner_all);
    pid_t pid = fork();
    if (pid == 0) {
        execl(hostPath.c_str(), hostPath.c_str(), "60", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit ends the child without running the test program's own
        // exit handlers a second time.
        _exit(127);
    }
    // Running once its image is the copy, not the test program any more: a writer still in its fork would be
    // named by the test program's image. A loaded machine under ThreadSanitizer took over a second for it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // An unreadable link gives an empty path, which does not match, so the loop simply tries
        // again.
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() == hostPath)
            break;
        std::this_thread::sleep_for(2ms);
    }
    return pid;
}

// Also collects the ended child, since waitpid with WNOHANG returns its pid only once it has ended
// and 0 while it runs.
bool EndsWithin(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

} // namespace

TEST_F(MonitorControllerTest, AnUndeletableFileEndsItsProgramAndIsLeftToTheNextStart) {
    const std::string inside = m_target.HostPath("C:\\bad\\bad.exe");
    const std::string outside = (m_target.Folder() / "outside" / "bad.exe").string();
    const pid_t inTarget = StartSleeper(inside);
    // Both programs are called bad.exe, so ending processes by file name alone would end this one
    // too.
    const pid_t elsewhere = StartSleeper(outside);
    // An immutable file cannot be deleted, not even by root.
    if (std::system(("chattr +i '" + inside + "' 2>/dev/null").c_str()) != 0) {
        // A skip leaves the test at once, so both sleepers must be ended and collected before it.
        kill(inTarget, SIGKILL);
        kill(elsewhere, SIGKILL);
        EndsWithin(inTarget, 2s);
        EndsWithin(elsewhere, 2s);
        GTEST_SKIP() << "chattr +i does not work on this file system";
    }
    // The answer is 1 when the file could not be deleted now and had to be left for later.
    EXPECT_EQ(m_monitor->Repair("C:\\bad\\bad.exe"), 1);
    // The flag must come off again, or the target's folder could not be removed after the test.
    std::system(("chattr -i '" + inside + "'").c_str());
    EXPECT_TRUE(EndsWithin(inTarget, 3s)) << "the program run from the target was ended";
    EXPECT_FALSE(EndsWithin(elsewhere, 100ms)) << "a program of the same name outside the target runs on";
    kill(elsewhere, SIGKILL);
    EndsWithin(elsewhere, 2s);
    if (!EndsWithin(inTarget, 1ms))
        kill(inTarget, SIGKILL);

    auto reg = registry::Registry::open({(m_target.Folder() / "system.reg").string(),
                                         (m_target.Folder() / "user.reg").string(),
                                         (m_target.Folder() / "userdef.reg").string()});
    ASSERT_TRUE(reg);
    auto pending = qv::platform::reboot_ops::pending(*reg);
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ(pending->front().first, "\\??\\C:\\bad\\bad.exe");
    EXPECT_EQ(pending->front().second, "");
    EXPECT_TRUE(Logged("is deleted at the next start"));
}

TEST_F(MonitorControllerTest, NoticesWaitInABoundedQueue) {
    MonitorController::Options options;
    options.targetFolder = m_target.Folder().string();
    options.idleWait = 1ms;
    options.noticeLimit = 2;
    // Replaces the fixture's controller to get a limit of 2; the log sink belonged to the old one,
    // so it is set again.
    m_monitor = std::make_unique<MonitorController>(options);
    m_monitor->SetLogSink([this](std::string_view line) {
        std::lock_guard lock(m_mutex);
        m_log.emplace_back(line);
    });
    ASSERT_EQ(m_monitor->LoadDatabase(
                  NamesDatabase("[Adware.One]\nF=C:\\1.exe|C:\\2.exe|C:\\3.exe|C:\\4.exe\n"), 0),
              0);
    for (const char* file : {"C:\\1.exe", "C:\\2.exe", "C:\\3.exe", "C:\\4.exe"})
        m_driver.AddOpenEvent(file);
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    // The window is not answered yet: at most one notice is on its way, of the rest the newest two are kept.
    ASSERT_TRUE(m_driver.WaitUntilAnswered(20s));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((m_received.size() < 2 || m_monitor->QueuedNotices() > 0) &&
           std::chrono::steady_clock::now() < deadline)
        m_window->wait(5ms);
    // A further 20 waits of 5 ms let a late or surplus notice arrive before the count is checked.
    for (int i = 0; i < 20; ++i)
        m_window->wait(5ms);
    // If the sender took 1.exe before the queue filled, 2.exe is dropped and three notices arrive:
    // 1, 3 and 4. If it took none in time, 1.exe and 2.exe are both dropped and two arrive. The
    // last two are 3 and 4 either way.
    ASSERT_GE(m_received.size(), 2u);
    ASSERT_LE(m_received.size(), 3u);
    EXPECT_EQ(m_received[m_received.size() - 2].path, "C:\\3.exe");
    EXPECT_EQ(m_received.back().path, "C:\\4.exe");
    EXPECT_TRUE(Logged("notice queue full"));
}

TEST_F(MonitorControllerTest, RegistryWatchNoticesClassifiedChangesWithTheirWriter) {
    // The driver names the writer by process id only, so a real process run from the target is
    // needed for its path to be found.
    const pid_t writer = StartSleeper(m_target.HostPath("C:\\reg\\writer.exe"));
    const std::string pid = std::to_string(writer);
    m_driver.AddRegistryEvent("0|Bad|" + pid +
                              "|HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Bad");
    m_driver.AddRegistryEvent("0|x|" + pid + "|hklm\\software\\unwatched\\x");
    // A change made by the monitor's own process is classified and acknowledged but brings no
    // notice; with the unwatched key that leaves 2 notices from 4 events.
    m_driver.AddRegistryEvent("0|Own|" + std::to_string(qv::platform::process::current_pid()) +
                              "|hkcu\\software\\microsoft\\internet explorer\\main\\start page");
    m_driver.AddRegistryEvent(
        "0|AppInit_DLLs|0|hklm\\software\\microsoft\\windows nt\\currentversion\\windows\\appinit_dlls");
    OpenWindow();
    ASSERT_EQ(m_monitor->Start(m_title), 1);
    // The watch is started apart from the file protection, and its answer is nonzero on success.
    ASSERT_NE(m_monitor->StartRegistryWatch(), 0);
    Pump(2);
    kill(writer, SIGKILL);
    EndsWithin(writer, 2s);
    ASSERT_EQ(m_received[0].code, 210u);
    EXPECT_EQ(m_received[0].category, 0u);
    EXPECT_EQ(m_received[0].name, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Bad");
    EXPECT_EQ(m_received[0].processId, static_cast<std::uint32_t>(writer));
    EXPECT_EQ(m_received[0].path, "C:\\reg\\writer.exe");
    EXPECT_EQ(m_received[1].category, 4u); // AppInit_DLLs; an unknown writer leaves the program empty
    EXPECT_EQ(m_received[1].path, "");
    const auto codes = m_driver.Codes(kRegistryGuardServiceName);
    // The first seven codes are one to clear the old keys, five to add keys, as many as
    // kWatchedKeyPrefixes has, and one to start. The keys thus go in before the guard begins to
    // report.
    EXPECT_EQ(
        std::vector<std::uint32_t>(codes.begin(), codes.begin() + 7),
        (std::vector<std::uint32_t>{IOCTL_DEZIZIZE_CLEAR_KEYS, IOCTL_DEZIZIZE_ADD_KEY, IOCTL_DEZIZIZE_ADD_KEY,
                                    IOCTL_DEZIZIZE_ADD_KEY, IOCTL_DEZIZIZE_ADD_KEY, IOCTL_DEZIZIZE_ADD_KEY,
                                    IOCTL_DEZIZIZE_START}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), IOCTL_DEZIZIZE_ACK), 3); // three were classified
    EXPECT_EQ(m_monitor->StopRegistryWatch(), 1);
    EXPECT_EQ(m_monitor->Stop(), 1);
}
