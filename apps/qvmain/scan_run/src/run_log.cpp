/*
 * Sends each line of a run to the observer first and then, once NameFile has found a path, to the
 * log file. What could not be examined is logged as a line and also collected for the summary.
 * MarkEngineLog and TakeEngineLog bracket the engine's work, so that only lines it added in
 * between are collected.
 */
#include "run_log.h"

#include "common/files.h"
#include "common/log.h"
#include "engine_lines.h"
#include "scan_run/scan_run.h"

#include <ctime>
#include <utility>

namespace scan_run {

CRunLog::CRunLog(IScanObserver& observer, CRunTexts& texts, std::string programFolder, bool writeFile)
    : m_observer(observer), m_texts(texts), m_programFolder(std::move(programFolder)),
      m_writeFile(writeFile) {}

void CRunLog::Begin() {
    m_notExamined.clear();
}

void CRunLog::NameFile() {
    if (m_writeFile) {
        auto log = common::ProgramFolderFile(m_programFolder + "Log",
                                             m_texts.Text("ID_REPORT_SCAN_FILE", "scan.log"));
        // Without a path the run goes on, and Line then tells the observer alone.
        m_path = log ? *log : std::string();
    }
}

void CRunLog::Line(std::string_view message) {
    const CRunTexts::Labels& labels = m_texts.OfRun();
    m_observer.OnLogLine(labels.logKind, message);
    if (!m_writeFile || m_path.empty())
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A line that cannot be written is dropped: the observer has it.
    (void)common::AppendLogLine(m_path, common::FormatDateTimeText(local, labels.dateWords), labels.logKind,
                                message, m_programFolder);
}

void CRunLog::NotExamined(std::string what) {
    m_observer.OnNotExamined(what);
    Line("not examined: " + what);
    m_notExamined.push_back(std::move(what));
}

std::vector<std::string> CRunLog::TakeNotExamined() {
    return std::exchange(m_notExamined, {});
}

void CRunLog::MarkEngineLog(IScanEngine& engine) {
    m_engineLogSeen = engine.ScanLog().size();
}

void CRunLog::TakeEngineLog(IScanEngine& engine) {
    const std::string engineLog = engine.ScanLog();
    // Sizes are in bytes: marked at 120 and now 180, the last 60 are split into lines. A log that
    // did not grow gives nothing.
    if (engineLog.size() > m_engineLogSeen)
        ForEachLine(std::string_view(engineLog).substr(m_engineLogSeen),
                    [this](std::string_view line) { NotExamined(std::string(line)); });
}

} // namespace scan_run
