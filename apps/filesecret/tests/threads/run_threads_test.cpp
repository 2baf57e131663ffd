// The progress dialog's run as the window drives it: the packer or the shredder on a worker thread, every
// progress call posted to the "window" thread (this test's main thread), and the cancel button pressed from
// there at each stage: before the worker reached the run, while the first pass is written, and once the
// originals' destruction after an encryption began. Also run under ThreadSanitizer (label threads).

#include "../../../../support/tests/temp_folder.h"
#include "../../../common/tests/posted_calls.h"
#include "common/worker_thread.h"
#include "filesecret/packer.h"
#include "filesecret/shredder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
using filesecret::CSfxPacker;
using filesecret::CShredder;
using filesecret::PackResult;
using filesecret::ShredStatus;

std::string Read(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// When the window presses the button.
enum class CancelAt { Never, BeforeTheWorkerRuns, FirstPass, DestructionAfterEncryption };

struct Case {
    const char* name;
    bool encrypt; // the encryption page's run with DELETE_AFTER_ENCRYPT=1; else the delete page's
    CancelAt cancel;
    bool originalsKept;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class RunThreadsTest : public ::testing::TestWithParam<Case> {};

TEST_P(RunThreadsTest, TheButtonStopsTheRunWhereverItIs) {
    const Case& c = GetParam();
    qv_test::TempFolder dir("qv-filesecret-threads");
    const std::string big(3 * CShredder::kBlockSize + 17, 'b');
    dir.Write("items/Folder/big.bin", big);
    dir.Write("items/Folder/sub/small.txt", "small");
    dir.Write("items/note.txt", "note");
    const std::string settings = dir.Write("QvFileSecret.ini", "[ENCRYPT]\r\nDELETE_AFTER_ENCRYPT=1\r\n");
    const std::vector<std::string> chosen = {(dir / "items/Folder").string(),
                                             (dir / "items/note.txt").string()};
    const std::string output = (dir / "packed.exe").string();

    PostedCalls window;
    CSfxPacker packer; // the dialog's: its Cancel is the button's, and reaches the shared shredder
    CShredder& shredder = CShredder::Instance();
    std::atomic<bool> passWaits{false}, released{false};
    // The first pass's byte waits for the window's button, so the cancel lands inside the pass.
    shredder.SetPassByteSource([&] {
        if (c.cancel == CancelAt::FirstPass || c.cancel == CancelAt::DestructionAfterEncryption) {
            passWaits = true;
            for (int i = 0; i < 3000 && !released; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return uint8_t{0x5A};
    });

    // What the window shows, changed on its own thread only.
    std::vector<std::string> states;
    int startedFiles = 0;
    uint64_t barPosition = 0;
    bool finished = false;
    bool cancelledRun = false;
    const auto setState = [&states](size_t row, const char* text) {
        if (states.size() <= row)
            states.resize(row + 1);
        states[row] = text;
    };
    filesecret::ShredCallbacks shred;
    shred.fileStarted = [&](const std::string&, uint64_t) { window.Post([&] { ++startedFiles; }); };
    shred.bytesDone = [&](uint64_t written, uint64_t) {
        window.Post([&, written] { barPosition = written; });
    };
    shred.itemStatus = [&](const std::string&, size_t index, ShredStatus status, const std::string&) {
        window.Post([&, index, status] { setState(index, filesecret::ShredStatusText(status)); });
    };

    std::function<int()> run;
    if (c.encrypt) {
        filesecret::PackCallbacks callbacks;
        callbacks.statusText = [&](const std::string&) { window.Post([] {}); };
        callbacks.bytesDone = [&](uint64_t done, uint64_t) {
            window.Post([&, done] { barPosition = done; });
        };
        callbacks.itemStatus = [&](const std::string&, size_t index, filesecret::PackStatus status) {
            window.Post([&, index, status] { setState(index, filesecret::PackStatusText(status)); });
        };
        callbacks.shred = shred;
        run = [&, callbacks] {
            const auto outcome = packer.Run(chosen, output, "secret", settings, callbacks);
            window.Post([&, outcome] {
                finished = true;
                cancelledRun = outcome.result == PackResult::Cancelled;
            });
            return 0;
        };
    } else {
        run = [&] {
            shredder.RunChosen(chosen, 2, shred);
            const bool cancelled = shredder.Cancelled();
            window.Post([&, cancelled] {
                finished = true;
                cancelledRun = cancelled;
            });
            return 0;
        };
    }

    // The dialog asks for the run: an earlier run's cancel of the shared shredder goes first.
    shredder.ClearCancel();
    common::CFunctionWorker job(run);
    if (c.cancel == CancelAt::BeforeTheWorkerRuns)
        packer.Cancel();
    job.Start();
    if (c.cancel == CancelAt::FirstPass || c.cancel == CancelAt::DestructionAfterEncryption) {
        for (int i = 0; i < 3000 && !passWaits; ++i) {
            window.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(passWaits.load());
        packer.Cancel();
        released = true;
    }
    job.WaitWithMessages([&] { window.Drain(); }, std::chrono::milliseconds(10));
    window.Drain();
    shredder.SetPassByteSource(nullptr);

    EXPECT_TRUE(finished);
    EXPECT_EQ(cancelledRun, c.cancel != CancelAt::Never);
    EXPECT_EQ(stdfs::exists(dir / "items/Folder/big.bin"), c.originalsKept);
    EXPECT_EQ(stdfs::exists(dir / "items/note.txt"), c.originalsKept);
    EXPECT_EQ(stdfs::exists(dir / "items/Folder/sub/small.txt"), c.originalsKept);
    if (c.originalsKept) {
        EXPECT_EQ(Read(dir / "items/note.txt"), "note") << "the files after the cancelled one are untouched";
    }
    if (c.cancel == CancelAt::BeforeTheWorkerRuns) {
        EXPECT_EQ(startedFiles, 0);
        EXPECT_EQ(Read(dir / "items/Folder/big.bin"), big);
        EXPECT_FALSE(stdfs::exists(output));
    }
    if (c.cancel == CancelAt::Never) {
        // Every file done, the last pass's bar at a file's end.
        EXPECT_EQ(std::count(states.begin(), states.end(), "완료"), static_cast<long>(states.size()));
        EXPECT_GT(barPosition, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunThreadsTest,
    ::testing::Values(Case{"DeleteRunToItsEnd", false, CancelAt::Never, false},
                      Case{"DeleteCancelledBeforeTheWorkerRuns", false, CancelAt::BeforeTheWorkerRuns, true},
                      Case{"DeleteCancelledInTheFirstPass", false, CancelAt::FirstPass, true},
                      Case{"EncryptAndDestroyToItsEnd", true, CancelAt::Never, false},
                      Case{"EncryptCancelledBeforeTheWorkerRuns", true, CancelAt::BeforeTheWorkerRuns, true},
                      Case{"EncryptCancelledWhileDestroying", true, CancelAt::DestructionAfterEncryption,
                           true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
