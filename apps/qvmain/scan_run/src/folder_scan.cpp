/*
 * Chooses the masks and progress divisor, connects the scanner to the engine's file check and to
 * OnScanner, then scans each folder that is not blank. The scanner examines a file before
 * reporting it, so a finding reaches the observer ahead of that file's name and progress.
 */
#include "folder_scan.h"

#include "support/split.h"

#include <algorithm>

namespace scan_run {

void CFolderScan::Run(qv::platform::path::Resolver& resolver, const std::vector<std::string>& folders,
                      std::optional<std::uint32_t> allFiles) {
    m_stage.observer.OnProgress(0, 100);
    m_progress = 0;
    m_files = 0;
    // A missing setting counts as 1, all files.
    if (allFiles && *allFiles != 1) {
        m_scanner.SetMasks({"*.exe", "*.dll", "*.ocx", "*.com", "*.sys"});
        m_divisor = 10000;
    } else {
        m_scanner.SetMasks({"*.*"});
        m_divisor = 20000;
    }
    m_scanner.SetExamine([this](const std::string& file) {
        char name[260] = {};
        if (m_stage.engine.PowerScan(file, name) != 0)
            return;
        // The engine fills the buffer, so a zero is forced at its end.
        name[sizeof name - 1] = '\0';
        m_stage.findings.TakeFile(name, file);
    });
    m_scanner.SetCallback(
        [this](CFolderScanner& scanner, CFolderScanner::Reason reason) { OnScanner(scanner, reason); });
    for (const std::string& folder : folders) {
        const std::string_view trimmed = TrimBlanks(folder);
        // After a stop the remaining folders are passed over, and 100 is still reported below.
        if (trimmed.empty() || !m_stage.control.Continue())
            continue;
        m_scanner.ScanFolderTree(resolver, std::string(trimmed), m_stage.control);
    }
    m_stage.observer.OnProgress(100, 100);
}

void CFolderScan::OnScanner(CFolderScanner& scanner, CFolderScanner::Reason reason) {
    if (reason == CFolderScanner::Reason::NotExamined) {
        m_stage.log.NotExamined(scanner.CurrentFolder() + ": " + scanner.Failure());
        return;
    }
    if (reason == CFolderScanner::Reason::File) {
        m_stage.observer.OnCurrentItem(scanner.CurrentFileName());
        m_stage.tally.CountFile();
        ++m_files;
        if (m_progress <= 95) {
            // With a divisor of 20000, 5,000 files give 25; 19,200 give 96, which is cut to 95.
            m_progress = static_cast<int>(static_cast<std::uint64_t>(m_files) * 100 /
                                          static_cast<std::uint64_t>(m_divisor));
            m_progress = std::min(m_progress, 95);
            m_stage.observer.OnProgress(m_progress, 100);
        }
    }
    m_stage.observer.OnFolder(scanner.CurrentFolder());
}

} // namespace scan_run
