#pragma once

// What the run found: each detection not on the exception list becomes a top-level row with its trace
// rows (registry entries, files, folders), a line of the scan log and an OnDetection, and counts toward
// the detection total. A finding is put together in room kept for the run: 50,000 findings used to
// allocate some ten times each.
//
//     CFindings findings(rows, observer, texts, log, exceptionCheck);
//     findings.Take(engine.Scan(item, work), Stage::Rules);
//     findings.TakeFile(Stage::Folders, name, windowsPath);

#include "run_log.h"
#include "run_texts.h"
#include "scan_run/exception_check.h"
#include "scan_run/result_rows.h"
#include "scan_run/scan_run.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scan_run {

class CFindings {
public:
    CFindings(CResultRows& rows, IScanObserver& observer, CRunTexts& texts, CRunLog& log,
              CExceptionCheck& exceptionCheck);

    // A new run: the total starts at 0 again.
    void Reset();
    // A record of the engine: a detection is added unless excepted (while the SCAN_EXCEPT switch is on).
    void Take(const ScanResultRecord& record, Stage stage);
    // A file the folder scan's signature check named malicious (name, the engine's 260-byte answer); a
    // file on the exception list is passed over whatever the switch says.
    void TakeFile(std::string_view name, const std::string& file);
    // The detection total: item counts added up.
    std::int64_t Total() const { return m_total; }

private:
    // Puts the detection's rows in the table and tells the observer; its texts and type are set here.
    void Add(Detection& detection, std::string_view levelText, std::string_view countText,
             const char* source);

    CResultRows& m_rows;
    IScanObserver& m_observer;
    CRunTexts& m_texts;
    CRunLog& m_log;
    CExceptionCheck& m_exceptionCheck;
    std::int64_t m_total = 0;
    // The last class word and its type's number: findings come in runs of one class.
    std::string m_lastClassWord;
    std::size_t m_lastType = CRunTexts::TypeCount();
    std::vector<std::array<std::string_view, 2>> m_traces;
    std::string m_logLine;
};

} // namespace scan_run
