#pragma once

// An engine on a target built for the test from a short description (docs/targetgen.md), in a temporary
// folder of its own. For the engine tests linked with the target builder (qvcore_test); the export tests,
// which are not, keep to qvcore_test_util.h.
//
//     qvcore_test::TargetEngine t;
//     ASSERT_NO_FATAL_FAILURE(t.Build("file C:\\Glim\\glim.exe = MZ\n"));
//     t.engine.Init();
//
//     // The same on a copy of a skeleton built once, for tests that make many targets:
//     ASSERT_NO_FATAL_FAILURE(t.BuildOn(skeleton, "[HKCU\\Software\\Glim]\nx = sz:1\n"));

#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore_test_util.h"
#include "targetgen/targetgen.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace qvcore_test {

class TargetEngine {
public:
    // Builds the target (the whole skeleton Windows unless options.bare) and makes it the engine's, with
    // its special folders read. A description that does not parse or build fails the test.
    void Build(const std::string& description, const targetgen::Options& options = {}) {
        auto parsed = targetgen::parse_description(description);
        ASSERT_TRUE(parsed) << parsed.error().message();
        auto built = targetgen::build_target(*parsed, Prefix(), options);
        ASSERT_TRUE(built) << built.error().message();
        engine.Target().folder = Prefix();
        InitSpecialFolders(engine);
    }

    // Build over a copy of a prefix built before (a skeleton shared by the tests of a file): only the
    // description is written on top of it.
    void BuildOn(const std::filesystem::path& skeleton, const std::string& description) {
        std::filesystem::copy(skeleton, Prefix(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
        targetgen::Options bare;
        bare.bare = true;
        Build(description, bare);
    }

    std::string Prefix() const { return (folder.path() / "prefix").string(); }

    TempFolder folder;
    CScanEngine engine;
};

} // namespace qvcore_test
