#pragma once

// How many items a scan run has examined, told to the observer at each change: the modules and autostart
// files examined before the rule scan, the rule scan's own count (the engine's), then each file of the
// folder scan.

#include "scan_run/scan_run.h"

#include <cstdint>

namespace scan_run {

class CScanTally {
public:
    explicit CScanTally(IScanObserver& observer) : m_observer(observer) {}

    void Reset() { m_scanned = m_beforeRules = 0; }
    // A module or an autostart file, examined before the rule scan.
    void CountBeforeRules() {
        ++m_beforeRules;
        ++m_scanned;
        m_observer.OnScannedCount(m_scanned);
    }
    // The rule scan has examined engineCount items so far.
    void SetRuleCount(std::int64_t engineCount) {
        m_scanned = engineCount + m_beforeRules;
        m_observer.OnScannedCount(m_scanned);
    }
    // A file of the folder scan.
    void CountFile() {
        ++m_scanned;
        m_observer.OnScannedCount(m_scanned);
    }
    std::int64_t Scanned() const { return m_scanned; }

private:
    IScanObserver& m_observer;
    std::int64_t m_scanned = 0;
    std::int64_t m_beforeRules = 0;
};

} // namespace scan_run
