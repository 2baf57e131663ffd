/*
 * Walks a folder tree depth first, reporting sub-folders before the folder that holds them, then
 * examining and reporting the folder's matching files. A folder that cannot be listed is reported
 * as NotExamined and the walk goes on with the next. Callbacks read the current folder, file and
 * failure from members, so these are set before each report.
 */
#include "scan_run/folder_scanner.h"

#include "platform/fs.h"

namespace scan_run {

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;

void CFolderScanner::ClearResults() {
    m_folder.clear();
    m_fileName.clear();
    m_file.clear();
    m_failure.clear();
}

void CFolderScanner::Report(Reason reason) {
    if (m_callback)
        m_callback(*this, reason);
}

void CFolderScanner::ScanFolderTree(path::Resolver& resolver, const std::string& folder, CRunControl& control,
                                    bool subFolders) {
    // One listing serves the sub-folders and every mask: it is read by descriptors from the drive's root,
    // links listed as links and never followed.
    auto listing = fs::list_folder_beneath(resolver, folder);
    if (!listing) {
        m_folder = folder;
        m_failure = listing.error().message();
        Report(Reason::NotExamined);
        return;
    }
    if (subFolders) {
        for (const fs::FileInfo& entry : *listing) {
            if (!control.Continue())
                return;
            if (!entry.link && (entry.attributes & fs::kDirectory) != 0)
                ScanFolderTree(resolver, path::join(folder, entry.name), control, true);
        }
    }
    if (!control.Continue())
        return;
    // Set only after the recursion, whose calls overwrite m_folder.
    m_folder = folder.ends_with('\\') ? folder : folder + "\\";
    Report(Reason::Folder);
    // Masks are the outer loop, so files come grouped by mask: with *.exe before *.dll, the
    // folder's programs all come first.
    for (const std::string& mask : m_masks) {
        for (const fs::FileInfo& entry : *listing) {
            if (!control.Continue())
                return;
            if (entry.link || (entry.attributes & fs::kDirectory) != 0 ||
                !fs::matches_wildcard(mask, entry.name))
                continue;
            m_fileName = entry.name;
            m_file = path::join(folder, entry.name);
            if (m_examine)
                m_examine(m_file);
            Report(Reason::File);
        }
    }
}

} // namespace scan_run
