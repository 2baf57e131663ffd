// The exports as the main program calls them, through libqvCore.so.

#include "platform/path.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/target.h"
#include "qv_paths.h"
#include "qvcore/exports.h"
#include "qvcore_test_util.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using qvcore_test::PackBlowfish;
using qvcore_test::TempFolder;

TEST(QvCoreExports, OnlyTheExportsLeaveTheLibrary) {
    // Reads the dynamic symbol table, which is what a program loading the library can bind to.
    const std::string command = "nm -D --defined-only '" + std::string(QV_BIN_DIR) + "/libqvCore.so'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // The name follows the last space and the final character is the newline. For "0000 T
        // QvScan\n" the size is 14 and the space is at 6, so 14 - 6 - 2 = 6 characters remain:
        // "QvScan".
        std::size_t space = text.find_last_of(' ');
        std::string name = text.substr(space + 1, text.size() - space - 2);
        // Mangled C++ names begin with "_Z", so they are skipped here together with the
        // toolchain's own underscore symbols.
        if (!name.starts_with("_"))
            names.insert(name);
    }
    // A non-zero status means nm itself failed, which tells a missing tool or library apart from a
    // missing export.
    EXPECT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "KivBuild",
        "KivLoad",
        "KivUnLoad",
        "QvAdFailedRepair",
        "QvAdRepair",
        "QvAddItem",
        "QvBoomb",
        "QvClearAutoForm",
        "QvClearCookie",
        "QvClearIECache",
        "QvClearMediaPlayLog",
        "QvClearRecent",
        "QvClearRecycleBin",
        "QvClearRunList",
        "QvClearSearchComputerAndPeople",
        "QvClearSearchFileFolder",
        "QvClearSearchInternet",
        "QvClearSearchPictureAndMusicAndVideo",
        "QvClearSiteVisitedLog",
        "QvClearTemp",
        "QvClearWinTemp",
        "QvEngine2",
        "QvEngineStringInit",
        "QvGetAdTotalCount",
        "QvGetBoombList",
        "QvGetQuarantineKeepDay",
        "QvGetRestoreCount",
        "QvQuarantine_RestoreResult",
        "QvGetScanCurrentCount",
        "QvGetScanCurrentPos",
        "QvInit2",
        "QvMemoryScan",
        "QvPowerScan",
        "QvQuarantine",
        "QvQuarantineView",
        "QvQuarantine_Close",
        "QvQuarantine_Create",
        "QvQuarantine_Restore",
        "QvQuarantine_RestoreInit",
        "QvRelease",
        "QvRepair",
        "QvScan",
        "QvSetDisableAlert",
        "QvSetKeepDay",
        "QvSetSkipFileSize",
        "QvTargetRegistry",
        "QvTargetResolver",
        "QvTargetShell",
    };
    // The two loops differ in strictness. A listed name that disappears fails the test, while an
    // unlisted one passes as long as it starts with Qv or Kiv, so a new export has to be added to
    // the list by hand.
    for (const std::string& name : expected)
        EXPECT_TRUE(names.contains(name)) << name;
    for (const std::string& name : names)
        EXPECT_TRUE(name.starts_with("Qv") || name.starts_with("Kiv")) << name << " leaves the library";
}

TEST(QvCoreExports, FullScanSequenceOfTheMainProgram) {
    TempFolder folder;
    // The pattern database is packed with Blowfish, the user file is plain text; both go through
    // QvEngine2 below.
    const std::string database =
        folder.Write("data/qvpattern.dat", PackBlowfish("[Adware.One]\nF=c:\\one.exe\n"
                                                        "[Trojan.Two]\nR=hklm\\two\n"));
    const std::string user =
        folder.Write("data/qvuser.qvd", "[Adware.Three]\nF=c:\\three.exe|c:\\four.exe\n");

    // The engine lives in the library for the whole process, so what other tests left in it is
    // dropped before the databases are loaded.
    QvRelease();
    KivUnLoad();
    EXPECT_EQ(QvGetScanCurrentPos(), 0);
    // The user file is loaded first, and its item is also the first one the scan names. QvEngine2
    // gives 0 for a loaded file and 1 for one it can't read.
    ASSERT_EQ(QvEngine2(user.c_str(), 0), 0);
    ASSERT_EQ(QvEngine2(database.c_str(), 0), 0);
    EXPECT_EQ(QvEngine2((folder.path() / "data/missing.dat").c_str(), 0), 1);
    // There are three sections but the total is 4, which fits a count of entries: one file, one
    // registry key, and two files divided by the bar. The missing database adds nothing.
    EXPECT_EQ(QvGetAdTotalCount(), 4);
    QvInit2();

    char item[260] = {};
    char current[260] = {};
    std::vector<int> statuses;
    std::vector<std::string> names;
    // The bound of 12 leaves room for the ten expected calls and stops the loop if -1 never comes.
    for (int i = 0; i < 12; ++i) {
        ScanResultRecord r = QvScan(item, current);
        statuses.push_back(r.status);
        names.push_back(item);
        if (r.status == -1)
            break;
    }
    // Three items take nine steps, so a status of 1 means that the scan goes on, not that an item
    // is finished. The tenth call ends it.
    EXPECT_EQ(statuses, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, -1}));
    EXPECT_EQ(names[0], "Adware.Three");
    EXPECT_EQ(names[2], "Trojan.Two");
    EXPECT_EQ(QvGetScanCurrentPos(), 333);
    // Once finished, the scan keeps answering -1, and either output buffer may be null.
    EXPECT_EQ(QvScan(item, nullptr).status, -1);
    EXPECT_EQ(QvScan(nullptr, nullptr).status, -1);

    QvRelease();
    EXPECT_EQ(QvGetAdTotalCount(), 4); // counted once, kept through the release
}

// The setters return the value now stored. QvEngineStringInit returns the byte length of the last
// text: "Morva 2007 " is 11, three Hangul characters 6, a space 1 and two more characters 4, which
// makes 22.
TEST(QvCoreExports, SetUpExportsAnswerWhatTheyStored) {
    // Zero is accepted as a size. The last call of each setter puts back the value a new engine
    // starts with, so later tests in this process find the defaults.
    EXPECT_EQ(QvSetSkipFileSize(0), 0);
    EXPECT_EQ(QvSetSkipFileSize(1500000), 1500000);
    EXPECT_EQ(QvSetDisableAlert(1), 1);
    EXPECT_EQ(QvSetDisableAlert(0), 0);
    // "Morva 2007 실시간 감시" in code page 949.
    EXPECT_EQ(QvEngineStringInit("\xBE\xCB\xB8\xB2", "1", "2", "3", "4",
                                 "Morva 2007 \xBD\xC7\xBD\xC3\xB0\xA3 \xB0\xA8\xBD\xC3"),
              22);
    // The answer is 1 whether the item is unknown or the name is null, so callers can't learn from
    // it that nothing was added.
    EXPECT_EQ(QvAddItem("No.Such.Item", "c:\\x.exe", 0), 1);
    EXPECT_EQ(QvAddItem(nullptr, nullptr, 0), 1);
    EXPECT_EQ(QvInit2(), 0);
    EXPECT_EQ(QvRelease(), 0);
    // Null paths are answered, not dereferenced. The failure value differs by export: loading and
    // both file scans give 1, while QvRepair gives 0.
    EXPECT_EQ(QvEngine2(nullptr, 0), 1);
    EXPECT_EQ(QvPowerScan(nullptr, nullptr), 1);
    EXPECT_EQ(QvMemoryScan(nullptr).status, 1);
    EXPECT_EQ(QvRepair(nullptr), 0);
}

// The engine hands out its registry only to the same registry code and only for its own target: another
// program's objects of other code, or another target's hives, would be read as if they were this one's.
TEST(QvCoreExports, TheTargetRegistryIsSharedOnlyForTheEnginesTargetAndCode) {
    namespace registry = qv::platform::registry;
    // Held in a std::string because the export takes a terminated C string, and the rows below
    // derive altered tokens from it.
    const std::string token(registry::Registry::build_token());
    EXPECT_EQ(QvTargetRegistry(nullptr, token.c_str()), nullptr);
    EXPECT_EQ(QvTargetRegistry("/", nullptr), nullptr);
    EXPECT_EQ(QvTargetRegistry("/", token.c_str()), nullptr) << "the host's root is no target's";

    // The refusals above need no target and are checked on machines without one; the rest is
    // skipped there.
    auto target = qv::platform::target::Target::open_default();
    if (!target)
        GTEST_SKIP() << "the engine has no target here: " << target.error().message();
    const std::string folder = target->folder();
    struct Row {
        const char* name;
        std::string folder;
        std::string token;
        bool shared;
    };
    // The folder is matched as text: with a slash added it still names the same directory, yet it
    // is refused. The token must match whole, so neither a longer one nor a prefix passes.
    const Row rows[] = {
        {"the engine's target, same code", folder, token, true},
        {"other registry code", folder, token + "x", false},
        {"a token cut short", folder, token.substr(0, token.size() / 2), false},
        {"another spelling of the folder", folder + "/", token, false},
        {"another folder", folder + "-other", token, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The export returns an untyped pointer. The token match is what justifies the cast below,
        // because the object is used with the class layout this program was compiled with.
        const void* shared = QvTargetRegistry(row.folder.c_str(), row.token.c_str());
        EXPECT_EQ(shared != nullptr, row.shared);
        // Refused rows end here, before the pointer is used.
        if (shared == nullptr)
            continue;
        // A copy reads the target's hives as a registry of the program's own does.
        const registry::Registry copy = *static_cast<const registry::Registry*>(shared);
        // A registry opened directly on the same target gives the values to compare with.
        auto own = registry::Registry::open(*target);
        ASSERT_TRUE(own) << own.error().message();
        EXPECT_EQ(copy.paths().system, own->paths().system);
        EXPECT_EQ(copy.user_sid(), own->user_sid());
        EXPECT_EQ(copy.key_exists(registry::Root::LocalMachine, "Software"),
                  own->key_exists(registry::Root::LocalMachine, "Software"));
    }
}

// The engine's resolver likewise: only to the same resolver code and only for its own target, and each
// caller gets the one resolver the engine lists its target's folders with.
TEST(QvCoreExports, TheTargetResolverIsSharedOnlyForTheEnginesTargetAndCode) {
    namespace path = qv::platform::path;
    using Shared = std::shared_ptr<path::Resolver>;
    // This token belongs to the resolver code. The check below that it differs from the registry's
    // makes the row with the registry's token a real mismatch.
    const std::string token(path::Resolver::build_token());
    EXPECT_EQ(QvTargetResolver(nullptr, token.c_str()), nullptr);
    EXPECT_EQ(QvTargetResolver("/", nullptr), nullptr);
    EXPECT_EQ(QvTargetResolver("/", token.c_str()), nullptr) << "the host's root is no target's";
    EXPECT_NE(token, qv::platform::registry::Registry::build_token());

    auto target = qv::platform::target::Target::open_default();
    if (!target)
        GTEST_SKIP() << "the engine has no target here: " << target.error().message();
    const std::string folder = target->folder();
    struct Row {
        const char* name;
        std::string folder;
        std::string token;
        bool shared;
    };
    const Row rows[] = {
        {"the engine's target, same code", folder, token, true},
        {"the registry's token", folder, std::string(qv::platform::registry::Registry::build_token()), false},
        {"a token cut short", folder, token.substr(0, token.size() / 2), false},
        {"another spelling of the folder", folder + "/", token, false},
        {"another folder", folder + "-other", token, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // As with the registry, folder text and token must both match exactly before the pointer
        // may be cast.
        const void* shared = QvTargetResolver(row.folder.c_str(), row.token.c_str());
        EXPECT_EQ(shared != nullptr, row.shared);
        if (shared == nullptr)
            continue;
        // The pointer leads to a shared_ptr, not to the resolver itself. Copying it takes a share
        // in the ownership, so the resolver lives at least as long as the copy.
        const Shared copy = *static_cast<const Shared*>(shared);
        ASSERT_NE(copy, nullptr);
        // A second call must lead to the same object; an equal but separate resolver would fail
        // here.
        EXPECT_EQ(copy.get(),
                  static_cast<const Shared*>(QvTargetResolver(folder.c_str(), token.c_str()))->get());
        // It resolves as a resolver of the program's own does.
        path::Resolver own(*qv::platform::target::Target::open(folder));
        EXPECT_EQ(copy->target().folder(), folder);
        // value_or turns an error into "?", so a failed lookup shows up as text in the message
        // instead of being dereferenced.
        EXPECT_EQ(copy->to_host("C:\\WINDOWS\\win.ini").value_or("?"),
                  own.to_host("C:\\WINDOWS\\win.ini").value_or("?"));
        // The reverse direction: the target's drive_c folder is the root of C:, written with its
        // backslash.
        EXPECT_EQ(copy->to_windows(folder + "/drive_c").value_or("?"), "C:\\");
    }
}

// The engine's shell likewise, for the shell code of the same build only; its environment is the one a
// shell the program opens now reads, and it says so.
TEST(QvCoreExports, TheTargetShellIsSharedOnlyForTheEnginesTargetAndCode) {
    namespace shell = qv::platform::shell;
    using Shared = std::shared_ptr<shell::Shell>;
    // Each kind of shared object has its own token; below, the resolver's serves as the wrong one
    // for the shell.
    const std::string token(shell::Shell::build_token());
    EXPECT_EQ(QvTargetShell(nullptr, token.c_str()), nullptr);
    EXPECT_EQ(QvTargetShell("/", nullptr), nullptr);
    EXPECT_EQ(QvTargetShell("/", token.c_str()), nullptr) << "the host's root is no target's";

    auto target = qv::platform::target::Target::open_default();
    if (!target)
        GTEST_SKIP() << "the engine has no target here: " << target.error().message();
    const std::string folder = target->folder();
    struct Row {
        const char* name;
        std::string folder;
        std::string token;
        bool shared;
    };
    const Row rows[] = {
        {"the engine's target, same code", folder, token, true},
        {"the resolver's token", folder, std::string(qv::platform::path::Resolver::build_token()), false},
        {"a token cut short", folder, token.substr(0, token.size() / 2), false},
        {"another folder", folder + "-other", token, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const void* shared = QvTargetShell(row.folder.c_str(), row.token.c_str());
        EXPECT_EQ(shared != nullptr, row.shared);
        if (shared == nullptr)
            continue;
        // Again a shared_ptr behind the untyped pointer, so the copy shares the engine's shell.
        const Shared copy = *static_cast<const Shared*>(shared);
        ASSERT_NE(copy, nullptr);
        // The shell itself reports whether its environment still holds; the comparison of entries
        // below checks that claim against a shell opened at this moment.
        EXPECT_TRUE(copy->environment_current());
        // A shell is opened from a registry, so the registry has to come first.
        auto registry = qv::platform::registry::Registry::open(*target);
        ASSERT_TRUE(registry) << registry.error().message();
        auto own = shell::Shell::open(*registry);
        ASSERT_TRUE(own) << own.error().message();
        // The whole list of entries is compared, so a variable that is missing, added or changed
        // fails the test.
        EXPECT_EQ(copy->environment().entries(), own->environment().entries());
        EXPECT_EQ(copy->folder(shell::Folder::System).value_or("?"),
                  own->folder(shell::Folder::System).value_or("?"));
    }
}
