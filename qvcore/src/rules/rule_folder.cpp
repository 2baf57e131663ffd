// The folder part of the rule scan: the random-named folder (RD_ records), the folders FILE records named
// and the D record of one pattern section.

#include "qvcore/engine.h"
#include "qvcore/path_macros.h"
#include "qvcore/rule_content.h"
#include "qvcore/rule_file.h"
#include "steps.h"
#include "support/split.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CTextString Record(CScanEngine& engine, PatternKeyCode code) {
    return engine.Patterns().sections.GetRecord(engine.Scan().scanPosition, code);
}

// Most sections hold none of the folder records: a look at the store, without a copy.
[[gnu::always_inline]] inline bool HasRecord(const CScanEngine& engine, PatternKeyCode code) {
    return !engine.Patterns().sections.RecordView(engine.Scan().scanPosition, code).empty();
}

// The caller's buffer for the object under examination holds a path of 259 bytes and its NUL.
void ShowFolder(char* currentObject, std::string_view folder) {
    if (currentObject == nullptr)
        return;
    folder = folder.substr(0, std::min(folder.find('\0'), kPathBufferSize - 1));
    std::memcpy(currentObject, folder.data(), folder.size());
    currentObject[folder.size()] = '\0';
}

class CFolderRuleScan {
public:
    CFolderRuleScan(CScanEngine& engine, ScanResultRecord& result, char* currentObject)
        : m_engine(engine), m_result(result), m_currentObject(currentObject) {}

    FolderRuleFindings TakeFound() { return {std::move(m_found), std::move(m_registry)}; }

    // RD_DIR with its RD_ records: a folder of a random-looking name holding a few small files, one of
    // which holds a known text.
    void ScanRandomFolder() {
        if (!HasRecord(m_engine, PatternKeyCode::RdDir))
            return;
        CTextString parent = Record(m_engine, PatternKeyCode::RdDir);
        if (parent.IsEmpty())
            return;
        ExpandPathMacros(m_engine, parent);
        const CTextString text = Record(m_engine, PatternKeyCode::RdEvilStr);
        const CTextString count = Record(m_engine, PatternKeyCode::RdMaxFileCnt);
        if (text.IsEmpty() || count.IsEmpty())
            return;
        const int maxCount = std::atoi(count.GetString());
        if (maxCount < 1 || maxCount > 9)
            return;
        const long maxSize = std::atol(Record(m_engine, PatternKeyCode::RdMaxSize).GetString());
        const long minSize = std::atol(Record(m_engine, PatternKeyCode::RdMinSize).GetString());
        const int nameLength = std::atoi(Record(m_engine, PatternKeyCode::RdLen).GetString());
        const CTextString folder = FindRandomNamedFolder(m_engine, parent.View(), nameLength, text.View(),
                                                         minSize, maxSize, maxCount);
        if (folder.IsEmpty())
            return;
        const TargetFile file = StatTargetFileOrLog(m_engine, folder.View());
        if (!file.exists)
            return;
        const CTextString lower = CScanEngine::ToLower(folder);
        TakeStep(m_engine, AddFolderTraces(m_engine, m_result, lower, m_registry), false);
        // Once per scan, like every other finding, though two items may find the same folder.
        if (m_engine.MarkReportedOnce(lower)) {
            m_found.AppendString(folder).Append("\r\n");
            MarkDetection(m_result);
        }
        if (file.folder)
            WalkFolder(folder.View());
    }

    // A folder the item names: its traces, and the folder itself when it is there.
    void ScanNamedFolder(const std::string& folder) {
        ++m_engine.Scan().examinedCount;
        ShowFolder(m_currentObject, folder);
        const CTextString lower = CScanEngine::ToLower(folder);
        if (!IsFullPath(folder) || m_engine.IsFiltered(lower))
            return;
        // A folder's registry traces belong to the registry text: the folder list is deleted as files.
        TakeStep(m_engine, AddRegistryTraces(m_engine, m_result, lower, m_registry), false);
        TakeStep(m_engine, AddFolderTraces(m_engine, m_result, lower, m_registry), false);
        const TargetFile file = StatTargetFileOrLog(m_engine, folder);
        if (file.exists)
            Report(folder, lower, file.folder);
    }

    // The executables found in the reported folders, through the registrations that name them.
    void ExpandFolderFiles() {
        if (m_folderFiles.IsEmpty())
            return;
        for (const std::string& line : SplitFields(m_folderFiles, "\r\n")) {
            if (!IsFullPath(line))
                continue;
            const CTextString lower = CScanEngine::ToLower(line);
            // A temporary file is reported with its folder but registers nothing.
            if (lower.GetLength() < 3 || lower.Right(3).Compare("tmp") == 0 || !HasExecutableExtension(lower))
                continue;
            // Reported by this scan of folders, each with its registry traces.
            AddFileRegistrations(m_engine, m_result, lower, m_registry, FileTraces::Added);
        }
    }

    // The files the walks reported follow the folders in the item's folder list.
    void ListWalkedFiles() {
        if (m_walkedFiles.IsEmpty())
            return;
        m_folderFiles.AppendString(m_walkedFiles);
        m_found.AppendString(m_walkedFiles);
    }

private:
    void Report(const std::string& path, const CTextString& lower, bool folder) {
        if (m_engine.MarkReportedOnce(lower)) {
            if (HasExecutableExtension(lower))
                m_engine.MarkDetectedFile(lower);
            // A file named as a folder is listed too: what is counted is also shown and repaired.
            m_found.Append(path.c_str()).Append("\r\n");
            if (!folder)
                m_folderFiles.Append(path.c_str()).Append("\r\n");
            MarkDetection(m_result);
        }
        if (folder)
            WalkFolder(path);
    }

    void WalkFolder(std::string_view folder) {
        ReportFolderTree(m_engine, m_result, folder, m_walkedFiles, m_found, m_registry);
    }

    CScanEngine& m_engine;
    ScanResultRecord& m_result;
    char* m_currentObject;
    CTextString m_found;
    CTextString m_walkedFiles;
    CTextString m_folderFiles; // files named as folders, then the walked files: their registrations follow
    CTextString m_registry;
};

} // namespace

namespace {

// The folder rules of a section that has some, or whose FILE record named folders; apart so that the
// sections without (most of them) pay for no set-up.
__attribute__((noinline)) FolderRuleFindings ScanFolderRules(CScanEngine& engine, ScanResultRecord& result,
                                                             char* currentObject,
                                                             const CTextString& namedFolders,
                                                             bool namesFolders) {
    CFolderRuleScan scan(engine, result, currentObject);
    scan.ScanRandomFolder();

    // Folders the FILE records named count only when something else of the item was found.
    if (namesFolders && engine.Scan().traceFound != 0)
        for (const std::string& folder : SplitFields(namedFolders, "|"))
            scan.ScanNamedFolder(folder);

    if (HasRecord(engine, PatternKeyCode::Dir)) {
        CTextString folders = Record(engine, PatternKeyCode::Dir);
        ExpandPathMacros(engine, folders);
        for (const std::string& folder : SplitFields(folders, "|"))
            scan.ScanNamedFolder(folder);
    }

    scan.ListWalkedFiles();
    scan.ExpandFolderFiles();
    return scan.TakeFound();
}

} // namespace

qv::Result<FolderRuleFindings> ScanPatternDirectories(CScanEngine& engine, ScanResultRecord& result,
                                                      const char* /*itemName*/, char* currentObject,
                                                      const CTextString& namedFolders) {
    // Most sections hold no folder rule and name no folder: nothing to set up (the scan step asks first).
    if (!FolderRulesMayFind(engine, namedFolders))
        return qv::Result<FolderRuleFindings>(std::in_place); // made where the caller keeps it
    return ScanFolderRules(engine, result, currentObject, namedFolders, !namedFolders.IsEmpty());
}
