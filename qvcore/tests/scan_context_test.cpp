#include "platform/path.h"
#include "qvcore/engine.h"
#include "qvcore/rule_file.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "target_engine.h"
#include "targetgen/targetgen.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

enum class Broken { Nothing, Target, Registry };

// A target that cannot be looked at is never taken for a clean one: each way it can fail says why, in an
// error the steps pass on (never NotFound, which they read as "nothing there") and in the scan log.
TEST(ScanContext, ATargetThatCannotBeReadSaysWhyAndIsNoCleanTarget) {
    struct Row {
        const char* name;
        // The engine's target folder, given the folder that holds a readable prefix "prefix".
        std::string (*target)(const std::filesystem::path& folder);
        Broken broken;
        const char* why; // in the error and in the scan log
    };
    const Row rows[] = {
        {"no folder set", [](const auto&) { return std::string(); }, Broken::Target,
         "the target cannot be opened: no target folder"},
        {"a folder that is no prefix", [](const auto& folder) { return folder.string(); }, Broken::Target,
         "the target cannot be opened: not a Wine prefix"},
        {"a missing folder", [](const auto& folder) { return (folder / "gone").string(); }, Broken::Target,
         "the target cannot be opened: prefix "},
        {"registry files that cannot be read",
         [](const auto& folder) {
             std::filesystem::remove(folder / "prefix" / "system.reg");
             std::filesystem::create_directory(folder / "prefix" / "system.reg");
             return (folder / "prefix").string();
         },
         Broken::Registry, "the target's registry cannot be read: "},
        {"a readable target", [](const auto& folder) { return (folder / "prefix").string(); },
         Broken::Nothing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qvcore_test::TargetEngine target;
        targetgen::Options bare;
        bare.bare = true;
        ASSERT_NO_FATAL_FAILURE(target.Build("[HKLM\\Software\\Glimmer]\nName = sz:glim\n", bare));
        // An engine of its own: the builder's engine has read the registry already.
        CScanEngine engine;
        engine.Target().folder = row.target(target.folder.path());

        auto machine = EngineMachine(engine);
        auto registry = EngineRegistry(engine);
        EXPECT_EQ(static_cast<bool>(machine), row.broken != Broken::Target);
        EXPECT_EQ(static_cast<bool>(registry), row.broken == Broken::Nothing);
        // Absent stays absent on a target that can be read.
        auto file = StatTargetFile(engine, "C:\\no such file.exe");
        EXPECT_EQ(static_cast<bool>(file), row.broken != Broken::Target);
        if (file) {
            EXPECT_FALSE(file->exists);
        }
        if (row.broken == Broken::Nothing)
            continue;

        EXPECT_NE(registry.error().code(), qv::ErrorCode::NotFound);
        EXPECT_NE(registry.error().message().find(row.why), std::string::npos) << registry.error().message();
        // A step over the registry passes the reason on; the scan log then holds it.
        EXPECT_FALSE(TakeStep(engine, CollectUnlinkedObjects(engine)));
        EXPECT_NE(std::string(engine.ScanLog().View()).find(registry.error().message()), std::string::npos)
            << engine.ScanLog().View();
        // A check that only answers yes or no says so in the log too, once.
        EXPECT_FALSE(TargetPathExists(engine, "C:\\windows"));
        const std::string log(engine.ScanLog().View());
        if (row.broken == Broken::Target) {
            EXPECT_EQ(log.find(machine.error().message()), log.rfind(machine.error().message())) << log;
        }
    }
}

// The machine beside the listings is the one Machine gives for their folder: none before it is opened,
// and none once the listings or the machine went to another folder or the scan ended, until both are of
// one folder again.
TEST(ScanContext, ListingsMachineIsTheMachineOfTheListingsFolder) {
    qvcore_test::TargetEngine target;
    targetgen::Options bare;
    bare.bare = true;
    ASSERT_NO_FATAL_FAILURE(target.Build("[HKLM\\Software\\Glimmer]\nName = sz:glim\n", bare));
    const std::string prefix = (target.folder.path() / "prefix").string();
    const std::string other = target.folder.path().string(); // no prefix

    CScanContext context;
    EXPECT_EQ(context.ListingsMachine(), nullptr); // no listings
    context.Listings(prefix);
    EXPECT_EQ(context.ListingsMachine(), nullptr); // no machine
    CTargetMachine* machine = context.Machine(prefix).value();
    EXPECT_EQ(context.ListingsMachine(), machine);
    context.Listings(prefix);
    EXPECT_EQ(context.ListingsMachine(), machine);

    EXPECT_FALSE(context.Machine(other));
    EXPECT_EQ(context.ListingsMachine(), nullptr);
    machine = context.Machine(prefix).value();
    EXPECT_EQ(context.ListingsMachine(), machine);

    context.Listings(other);
    EXPECT_EQ(context.ListingsMachine(), nullptr);
    context.Listings(prefix);
    EXPECT_EQ(context.ListingsMachine(), machine);

    context.EndScan();
    EXPECT_EQ(context.ListingsMachine(), nullptr);
    context.Listings(prefix);
    EXPECT_EQ(context.ListingsMachine(), machine);
}

// The registry kept beside the machine is the registry of the machine of the folder asked about: after the
// folder changed (to a prefix, to a folder that is none, and back) each answer is read from that folder's
// own registry files. Asked with the registry listings, it gives the listings RegistryListings gives for
// the folder, also after they were dropped or made for another folder in between.
TEST(ScanContext, MachineRegistryIsTheRegistryOfTheFolderAsked) {
    targetgen::Options bare;
    bare.bare = true;
    qvcore_test::TargetEngine first;
    ASSERT_NO_FATAL_FAILURE(first.Build("[HKLM\\Software\\First]\nName = sz:one\n", bare));
    qvcore_test::TargetEngine second;
    ASSERT_NO_FATAL_FAILURE(second.Build("[HKLM\\Software\\Second]\nName = sz:two\n", bare));
    const std::string firstPrefix = (first.folder.path() / "prefix").string();
    const std::string secondPrefix = (second.folder.path() / "prefix").string();
    const std::string none = first.folder.path().string();

    // Which of the two keys the registry holds.
    const auto holds = [](qv::Result<qv::platform::registry::Registry*> registry) {
        if (!registry)
            return std::string("no registry");
        std::string keys;
        for (const char* key : {"Software\\First", "Software\\Second"})
            if ((*registry)->open_key(qv::platform::registry::Root::LocalMachine, key))
                keys += key;
        return keys;
    };
    CScanContext context;
    const std::pair<const std::string*, std::string> asked[] = {
        {&firstPrefix, "Software\\First"},
        {&firstPrefix, "Software\\First"},
        {&secondPrefix, "Software\\Second"},
        {&firstPrefix, "Software\\First"},
        {&none, "no registry"},
        {&secondPrefix, "Software\\Second"},
    };
    const auto listingsMatch = [&context](const std::string& folder) {
        CRegistryListings* listings = nullptr;
        const auto registry = context.MachineRegistry(folder, listings);
        if (!registry)
            return listings == nullptr;
        return registry.value() == context.MachineRegistry(folder).value() &&
               listings == &context.RegistryListings(folder);
    };
    for (const auto& [folder, keys] : asked) {
        SCOPED_TRACE(*folder);
        EXPECT_TRUE(listingsMatch(*folder));
        EXPECT_TRUE(listingsMatch(*folder)); // the second time from what was kept
        EXPECT_EQ(holds(context.MachineRegistry(*folder)), keys);
        if (context.Machine(*folder)) {
            EXPECT_EQ(context.MachineRegistry(*folder).value(),
                      context.Machine(*folder).value()->Registry().value());
        }
    }
    // A machine opened for another folder in between drops the kept registry with it.
    ASSERT_TRUE(context.MachineRegistry(firstPrefix));
    ASSERT_TRUE(context.Machine(secondPrefix));
    EXPECT_EQ(holds(context.MachineRegistry(secondPrefix)), "Software\\Second");

    ASSERT_TRUE(listingsMatch(firstPrefix));
    context.EndScan();
    EXPECT_TRUE(listingsMatch(firstPrefix));
    context.RegistryListings(secondPrefix);
    EXPECT_TRUE(listingsMatch(firstPrefix));
    ASSERT_TRUE(context.Machine(secondPrefix));
    EXPECT_TRUE(listingsMatch(firstPrefix));
}

// The resolver a reader of the same target shares with the engine is the machine's own, and stays whole
// after the engine opened another target's machine: the reader's copy keeps it, still resolving within
// the first target's drives.
TEST(ScanContext, ASharedResolverOutlivesItsMachine) {
    targetgen::Options bare;
    bare.bare = true;
    qvcore_test::TargetEngine first;
    ASSERT_NO_FATAL_FAILURE(first.Build("file C:\\Glim\\Glim.exe = MZ\n", bare));
    qvcore_test::TargetEngine second;
    ASSERT_NO_FATAL_FAILURE(second.Build("file C:\\Other\\other.exe = MZ\n", bare));

    CScanContext context;
    CTargetMachine* machine = context.Machine(first.Prefix()).value();
    const std::shared_ptr<qv::platform::path::Resolver> shared = machine->SharedResolver();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared.get(), &machine->Resolver());
    ASSERT_TRUE(context.Machine(second.Prefix()));
    ASSERT_TRUE(context.Machine(first.Prefix())); // a machine of the first folder opened anew
    EXPECT_NE(&context.Machine(first.Prefix()).value()->Resolver(), shared.get());

    EXPECT_EQ(shared->target().folder(), std::filesystem::canonical(first.Prefix()).string());
    auto host = shared->to_host("C:\\GLIM\\GLIM.EXE");
    ASSERT_TRUE(host) << host.error().message();
    EXPECT_EQ(*host, std::filesystem::canonical(first.Prefix()).string() + "/drive_c/Glim/Glim.exe");
}

} // namespace
