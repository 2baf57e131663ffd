#include "rule_scan.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace scan_run {

namespace {

// The rule scan gives up its time slice between steps so that the window's thread runs. A step takes a
// few microseconds and a sched_yield costs over one here, so giving up after every step would spend a
// fifth of the scan in the scheduler; the scheduler runs a woken thread on a free processor or preempts
// for it anyway. The scan gives up its slice once it has run a millisecond since it last did.
class SliceYield {
public:
    void AfterStep() {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < kSlice)
            return;
        std::this_thread::yield();
        m_last = std::chrono::steady_clock::now();
    }

private:
    static constexpr std::chrono::milliseconds kSlice{1};
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

} // namespace

bool CRuleScan::Run() {
    char itemText[260] = {};
    char workBuffer[260] = {};
    SliceYield slice;
    while (m_stage.control.Continue()) {
        const ScanResultRecord record = m_stage.engine.Scan(itemText, workBuffer);
        m_stage.observer.OnRecord(record);
        itemText[sizeof itemText - 1] = '\0';
        m_stage.observer.OnCurrentItem(itemText);
        m_stage.tally.SetRuleCount(m_stage.engine.ScanCurrentCount());
        if (record.status == kScanStatusEnd)
            return true;
        m_stage.findings.Take(record, Stage::Rules);
        m_stage.observer.OnProgress(std::clamp(m_stage.engine.ScanCurrentPos(), 0, 101), 101);
        slice.AfterStep();
    }
    return false;
}

} // namespace scan_run
