/*
 * Turns engine records and folder-scan hits into table rows, observer calls and log lines. Take
 * and TakeFile ask the exception check first, so an excepted item leaves no trace in the total,
 * then report the new total and pass a Detection to Add. Add chooses the type text, splits the
 * lists into trace rows, stores them all, and only then announces the detection and logs it.
 */
#include "findings.h"

#include "engine_lines.h"
#include "support/copy_bytes.h"
#include "support/decimal_text.h"

#include <cstring>

namespace scan_run {

CFindings::CFindings(CResultRows& rows, IScanObserver& observer, CRunTexts& texts, CRunLog& log,
                     CExceptionCheck& exceptionCheck)
    : m_rows(rows), m_observer(observer), m_texts(texts), m_log(log), m_exceptionCheck(exceptionCheck) {}

void CFindings::Reset() {
    m_total = 0;
    // The room of the last run named types of its texts, which the run's Reset read anew.
    m_lastClassWord.clear();
    // Pairs with the cleared class word: an empty word equals it, so Add skips the lookup and uses
    // this number.
    m_lastType = CRunTexts::TypeCount();
}

void CFindings::Take(const ScanResultRecord& record, Stage stage) {
    if (record.status != kScanStatusDetected)
        return;
    Detection detection;
    detection.stage = stage;
    // The array may be full with no closing zero, so the length stops at its size.
    detection.name = {record.itemName, strnlen(record.itemName, sizeof record.itemName)};
    if (m_exceptionCheck.Excepted(detection.name, false))
        return;
    detection.classWord = {record.classWord, strnlen(record.classWord, sizeof record.classWord)};
    detection.level = record.threatLevel;
    detection.count = record.traceCount;
    // A null list becomes an empty view, since a string_view must not be built from null.
    auto list = [](const char* text) {
        return text != nullptr ? std::string_view(text) : std::string_view();
    };
    detection.registryList = list(record.registryList);
    detection.fileList = list(record.fileList);
    detection.folderList = list(record.folderList);
    // A record adds its trace count, a file hit adds 1: a record of 3 traces and then one file
    // make 4.
    m_total += record.traceCount;
    m_observer.OnDetectionTotal(m_total);
    char level[qv::kMostDecimalBytes];
    char count[qv::kMostDecimalBytes];
    Add(detection, {level, qv::PutDecimal(level, record.threatLevel)},
        {count, qv::PutDecimal(count, record.traceCount)}, kSourceEngine);
}

void CFindings::TakeFile(std::string_view name, const std::string& file) {
    // Here the file's path is looked up, not the detection name as in Take.
    if (m_exceptionCheck.Excepted(file, true))
        return;
    const std::string classWord = m_texts.Text("ID_SIGNATURE_SCAN", "Signature");
    Detection detection;
    detection.stage = Stage::Folders;
    detection.name = name;
    detection.classWord = classWord;
    detection.count = 1;
    detection.fileList = file;
    ++m_total;
    m_observer.OnDetectionTotal(m_total);
    Add(detection, m_texts.Text("ID_NO_INFO", "-"), "1", kSourceFolderScan);
}

void CFindings::Add(Detection& detection, std::string_view levelText, std::string_view countText,
                    const char* source) {
    const CRunTexts::Labels& labels = m_texts.OfRun();
    std::size_t type = m_lastType;
    if (detection.classWord != m_lastClassWord) {
        type = CRunTexts::TypeOf(detection.classWord);
        m_lastClassWord.assign(detection.classWord);
        m_lastType = type;
    }
    // The type's own text wins; without one, an unrecognized class word shows as Unknown and a
    // known type shows the class word itself.
    const std::string& typeText = m_texts.TypeText(type);
    if (!typeText.empty())
        detection.typeText = typeText;
    else if (type == CRunTexts::TypeCount())
        detection.typeText = "Unknown";
    else
        detection.typeText = detection.classWord;

    // The traces are views into the detection's lists and the run's labels, good for this call
    // only; the table copies their bytes.
    m_traces.clear();
    ForEachLine(detection.registryList, [&](std::string_view line) {
        m_traces.push_back({line, labels.registry});
    });
    ForEachLine(detection.fileList, [&](std::string_view line) { m_traces.push_back({line, labels.file}); });
    ForEachLine(detection.folderList, [&](std::string_view line) {
        m_traces.push_back({line, labels.folder});
    });
    // New rows come checked; rows the user unchecked meanwhile keep their mark.
    detection.row = m_rows.AddDetectionViews(
        std::array<std::string_view, kColumns>{detection.name, detection.typeText, levelText, countText,
                                               labels.repairBefore, source},
        m_traces);
    // The rows are already stored and detection.row is set, so the observer can look the row up.
    m_observer.OnDetection(detection);
    // The log line is the name and a few words: put together on the stack, in the kept room when longer.
    char shortLine[256];
    // A 240-byte name with a 10-byte label fits at 250; with a 20-byte label it makes 260 and goes
    // to m_logLine.
    if (const std::size_t size = detection.name.size() + labels.found.size(); size <= sizeof shortLine) {
        qv::CopyBytes(shortLine, detection.name.data(), detection.name.size());
        qv::CopyBytes(shortLine + detection.name.size(), labels.found.data(), labels.found.size());
        m_log.Line({shortLine, size});
    } else {
        m_logLine.clear();
        m_logLine.append(detection.name).append(labels.found);
        m_log.Line(m_logLine);
    }
}

} // namespace scan_run
