// The registry's holds on many threads at once, beside another Registry of the process that writes the
// same hives (also under the tsan preset).

#include "../test_files.h"
#include "platform/registry.h"
#include "qv_paths.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace qv::platform::registry;

namespace {

// The small hand-written hives beside the registry's tests, copied into dir.
HivePaths copy_tiny(const fs::path& dir) {
    const fs::path data = QV_TEST_DATA_DIR;
    for (const char* name : {"system", "user", "userdef"})
        fs::copy_file(data / (std::string("tiny-") + name + ".reg"), dir / (std::string(name) + ".reg"));
    return hive_paths(dir.string());
}

} // namespace

// Threads taking holds with a window while another Registry of the process writes (run under the thread
// sanitizer too). A hold is the registry's, not its thread's: while one thread holds, another's hold looks
// at nothing, so each thread only checks that what it reads never goes back; once the holds end, a hold
// with an hour's window taken after the last write reads it.
TEST(RegistryThreads, HoldsWithAWindowFollowTheWritesOfThisProcess) {
    using namespace std::chrono_literals;
    platform_test::TempDir dir;
    auto paths = copy_tiny(dir.path());
    auto reg = Registry::open(paths);
    auto writer = Registry::open(paths);
    ASSERT_TRUE(reg && writer);
    auto key = writer->create_key(Root::CurrentUser, "Software\\Count");
    ASSERT_TRUE(key);
    // The count is the length of a string: each save a size of its own. Two saves of one size within one
    // tick of the file clock, the second on the first one's freed inode number, look alike to any reader.
    auto count = [&] {
        auto counted = reg->open_key(Root::CurrentUser, "Software\\Count");
        return counted ? counted->query_string("N").value_or("").size() : 0;
    };
    constexpr std::size_t kWrites = 20;
    std::atomic<bool> finished{false}, back{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (std::size_t seen = 0; !finished;) {
                const auto hold = reg->hold(t % 2 == 0 ? 1h : 1ms);
                const std::size_t now = count();
                back = back || now < seen;
                seen = now;
            }
        });
    for (std::size_t n = 1; n <= kWrites; ++n)
        EXPECT_TRUE(key->set_string("N", std::string(n, 'n')));
    finished = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_FALSE(back);
    const auto hold = reg->hold(1h);
    EXPECT_EQ(count(), kWrites);
}
