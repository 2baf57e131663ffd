#pragma once

// The scan log of a run: each line told to the observer and, when the run writes it, appended to the
// program folder's Log/ + ID_REPORT_SCAN_FILE with the language file's date words; and what the run could
// not read ("not examined: ..."), which is never counted as clean.
//
//     CRunLog log(observer, texts, programFolder, options.writeScanLog);
//     log.Begin();                  // forgets the last run's list
//     log.NameFile();               // once the run knows its language file
//     log.Line("scan started");
//     log.NotExamined("C:\\x: denied");
//     summary.notExamined = log.TakeNotExamined();

#include "run_texts.h"
#include "scan_run/scan_engine.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scan_run {

class IScanObserver;

class CRunLog {
public:
    CRunLog(IScanObserver& observer, CRunTexts& texts, std::string programFolder, bool writeFile);

    // A run begins: the list of what was not examined is emptied.
    void Begin();
    // The file the run's lines go to, when the run writes one: Log/ + ID_REPORT_SCAN_FILE of the language
    // file the run reads (which it may choose from the target's registry).
    void NameFile();
    void Line(std::string_view message);
    void NotExamined(std::string what);
    std::vector<std::string> TakeNotExamined();

    // The engine's own log (QvGetScanLog: steps not built, steps that failed) gains lines in a run; each
    // line it gained since Mark is not examined.
    void MarkEngineLog(IScanEngine& engine);
    void TakeEngineLog(IScanEngine& engine);

private:
    IScanObserver& m_observer;
    CRunTexts& m_texts;
    std::string m_programFolder;
    bool m_writeFile;
    std::string m_path;
    std::vector<std::string> m_notExamined;
    std::size_t m_engineLogSeen = 0;
};

} // namespace scan_run
