#include "qvcore/engine.h"

#include "kiven/kiven.h"
#include "platform/target.h"
#include "platform/text.h"
#include "qvcore/path_macros.h"
#include "qvcore/scan_context.h"
#include "steps.h"
#include "support/ascii.h"
#include "support/cp949.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The notices' texts until the program gives its own (QvEngineStringInit), in the source's UTF-8.
constexpr std::string_view kDefaultMonitorTitle = "Morva 2007 실시간 감시";
constexpr std::string_view kDefaultCaption = "알림";
constexpr std::string_view kDefaultNotices[] = {
    "치료를 위해서 열려있는 모든 Internet Explorer 창을 닫습니다.",
    "악성코드를 치료하기위해서 다음 프로그램을 종료합니다.",
    "악성코드 치료를 위해 실시간감시 기능을 정상종료합니다!",
    "악성코드를 치료하기 위해서 Explore.exe를 종료합니다.",
};

// Copies text into a fixed buffer, cut so that the NUL fits and no double-byte character is split; returns
// the length written. Null reads as empty.
template <std::size_t N>
int CopyCut(char (&buffer)[N], const char* text) {
    return static_cast<int>(
        cp949::CopyToBuffer(buffer, N, text == nullptr ? "" : std::string_view(text, strnlen(text, N))));
}

// Enough for every step to say it is not built, and for the failures of a damaged target.
constexpr std::size_t kMaxScanLogLines = 200;

// Processes of the target are host processes; whether the engine may end one is decided where it signals
// it, so there is no privilege to ask for beforehand.
bool EnableDebugPrivilege() {
    return true;
}

} // namespace

qv::Error NotBuilt(std::string_view step) {
    return qv::Error(qv::ErrorCode::NotBuilt, std::string(step));
}

void NoteStepFailure(CScanEngine& engine, const qv::Error& error) {
    if (error.code() == qv::ErrorCode::NotBuilt)
        engine.NoteNotBuilt(error.message());
    else
        engine.NoteScanLog(error.message());
}

bool TakeStep(CScanEngine& engine, qv::Result<void> result) {
    if (result)
        return true;
    if (result.error().code() != qv::ErrorCode::NotFound)
        NoteStepFailure(engine, result.error());
    return false;
}

CScanEngine::CScanEngine() : m_context(std::make_unique<CScanContext>()) {
    Target().folder = qv::platform::target::Target::default_folder().value_or(std::string());
    namespace text = qv::platform::text;
    CopyCut(Settings().monitorTitle, text::cp949(kDefaultMonitorTitle).c_str());
    InitSpecialFolders(*this);
    Release();
    SetNoticeTexts(text::cp949(kDefaultCaption).c_str(), text::cp949(kDefaultNotices[0]).c_str(),
                   text::cp949(kDefaultNotices[1]).c_str(), text::cp949(kDefaultNotices[2]).c_str(),
                   text::cp949(kDefaultNotices[3]).c_str(), Settings().monitorTitle);
    // What an earlier repair left to the target's next start is done now that the target is opened.
    CallStep(*this, 0, ApplyPendingRepair, *this);
}

CScanEngine::~CScanEngine() {
    try {
        Release();
    } catch (...) {
        // Nothing may leave a destructor; the stores are freed below all the same.
    }
    kiv_unload();
}

int CScanEngine::SetNoticeTexts(const char* caption, const char* text1, const char* text2, const char* text3,
                                const char* text4, const char* title) {
    CopyCut(Settings().noticeCaption, caption);
    CopyCut(Settings().noticeText1, text1);
    CopyCut(Settings().noticeText2, text2);
    CopyCut(Settings().noticeText3, text3);
    CopyCut(Settings().noticeText4, text4);
    // The title may be this engine's own buffer (the constructor passes it).
    char title_copy[sizeof Settings().monitorTitle];
    CopyCut(title_copy, title);
    return CopyCut(Settings().monitorTitle, title_copy);
}

int CScanEngine::Init() {
    m_scan.examinedCount = 0;
    m_scan.scanPosition = 0;
    m_scan.traceFound = 0;
    m_scan.reported.Clear();
    m_scan.protectedClasses.Clear();
    m_scan.serverFiles.Clear();
    m_scan.detectedFiles.Clear();
    m_scan.filters.Clear();
    m_scan.ruleWork.Clear();
    // Every section reports an item or a few at most; a table that never grows is rehashed never. The
    // items after the sections (the system checks, Unlinked Objects, the URL prefixes) are a few more:
    // reserved for exactly the sections, a scan that found every one grew both tables to twice their size
    // for those few.
    constexpr std::size_t kItemsAfterSections = 64;
    const auto sections = static_cast<std::size_t>(std::max(m_patterns.sectionCount, 0));
    m_scan.reported.Reserve(sections + kItemsAfterSections);
    // The survey runs once a load cycle, before the caller's Init of each scan: what it handed over must
    // outlive those, or the Unlinked Objects check and the Userinit map would always be empty.
    const CTextString unlinked = m_results.table.GetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry);
    const CTextString missingUserinit =
        m_results.table.GetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit);
    m_results.table.Clear();
    if (!unlinked.IsEmpty() || !missingUserinit.IsEmpty())
        m_results.table.SetEntry(kUnlinkedObjectsItem, ResultKind::kRegistry, unlinked);
    if (!missingUserinit.IsEmpty())
        m_results.table.SetEntry(kUnlinkedObjectsItem, ResultKind::kWinlogonUserinit, missingUserinit);
    m_results.table.Reserve(sections + kItemsAfterSections);
    m_repair.hiddenFilesFlag = 0;
    // The Shell flag too: a value repaired in one scan is not written again after the next.
    m_repair.winlogonShellFlag = 0;
    m_repair.superHiddenFlag = 0;
    m_repair.appInitDllsFlag = 0;
    m_repair.winlogonUserinitFlag = 0;
    m_repair.startedFlag = 0;
    // The handles are processes held open: forgetting one would leak it.
    for (std::intptr_t& handle : m_repair.openHandles) {
        if (handle != 0)
            CallStep(*this, CloseEngineHandle, handle);
        handle = 0;
    }
    m_repair.killList.Empty();
    m_repair.failures.Clear();
    m_repair.killListDone = false;
    m_repair.killListFetched = false;
    m_repair.monitorOnList = false;
    m_repair.monitorPid = 0;
    m_repair.killCount = 0;
    m_repair.quarantine = nullptr;
    for (CTextString* text :
         {&m_repair.processedPaths, &m_repair.failedFiles, &m_repair.failedRegistry, &m_repair.valueEdits,
          &m_repair.serverFiles, &m_repair.programFolders, &m_repair.shortcutFiles, &m_repair.userinitFiles})
        text->Empty();
    m_repair.tracesAdded = 0;
    m_repair.restartFlag = 0;
    m_repair.toolbarFlag = 0;
    m_repair.desktopFlag = 0;
    EnableDebugPrivilege();
    // Read when the scan's first hosts rule asks: most scans have none.
    m_context->SetHostsRead(false);
    return 0;
}

int CScanEngine::Release() {
    m_patterns.ForEachStore([](const char*, CKeyedStringStore& store) { store.Clear(); });
    m_refs.ForEachStore([this](const char*, CKeyedStringStore& store) {
        if (&store != &m_refs.winlogonNotify)
            store.Clear();
    });
    m_scan.ForEachStore([this](const char*, auto& store) {
        const void* at = &store;
        if (at != &m_scan.traceWork && at != &m_scan.ruleWork)
            store.Clear();
    });
    m_results.ForEachStore([](const char*, auto& store) { store.Clear(); });
    for (std::intptr_t& handle : m_repair.openHandles) {
        if (handle != 0)
            CallStep(*this, CloseEngineHandle, handle);
        handle = 0;
    }
    m_repair.killCount = 0;
    m_context->EndScan();
    m_refs.collected = 0;
    m_repair.startedFlag = 0;
    return 0;
}

int CScanEngine::AddItem(const char* name, const char* text, int kind) {
    if (name == nullptr)
        return 1;
    if (!Results().table.HasEntry(name, ResultKind::kRegistry) &&
        !Results().table.HasEntry(name, ResultKind::kFile))
        return 1;
    const char* line = text == nullptr ? "" : text;
    if (kind == 0)
        Results().table.AppendEntryLine(name, ResultKind::kFile, line);
    else if (kind == 1)
        Results().table.AppendEntryLine(name, ResultKind::kRegistry, line);
    return 1;
}

void CScanEngine::NoteNotBuilt(std::string_view step) {
    NoteScanLog("not built: " + std::string(step));
}

void CScanEngine::NoteScanLog(std::string_view line) {
    // Each line once: a step that is not built would otherwise be logged for every section.
    const std::string_view log = m_scanLog.View();
    std::size_t lines = 0;
    for (std::size_t at = 0; at < log.size(); ++lines) {
        std::size_t end = log.find("\r\n", at);
        if (end == std::string_view::npos)
            end = log.size();
        if (log.substr(at, end - at) == line)
            return;
        at = end + 2;
    }
    if (lines >= kMaxScanLogLines)
        return;
    m_scanLog.Append(std::string(line).c_str()).Append("\r\n");
}

CTextString CScanEngine::ToLower(std::string_view text) {
    CTextString lower(text);
    lower.MakeLower();
    return lower;
}

bool CScanEngine::EqualsNoCase(std::string_view a, std::string_view b) {
    // Two ASCII texts (class words, most value data) fold as ASCII letters fold, which is what the code
    // page's comparison does with them: compared here eight bytes a step, without its call a character.
    // A word with a byte of 0x80 or more compares as anything; the high bits send such texts on.
    const auto isAscii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (a.size() == b.size()) {
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        std::uint64_t high = 0;
        bool same = true;
        std::size_t at = 0;
        for (; a.size() - at >= 8; at += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data() + at, 8);
            std::memcpy(&y, b.data() + at, 8);
            high |= x | y;
            same &= ascii::LowerWord(x) == ascii::LowerWord(y);
        }
        if (at < a.size()) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            for (std::size_t i = at; i < a.size(); ++i) {
                x |= std::uint64_t{static_cast<unsigned char>(a[i])} << (8 * (i - at));
                y |= std::uint64_t{static_cast<unsigned char>(b[i])} << (8 * (i - at));
            }
            high |= x | y;
            same &= ascii::LowerWord(x) == ascii::LowerWord(y);
        }
        if ((high & kHighBits) == 0)
            return same;
    } else if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return qv::platform::text::equal_ignoring_case_cp949(a, b);
}

namespace {

// A key as the scan-wide tables hold it: lower-cased. Most callers pass one lower-cased already, and that
// one is used as it is.
class LowerKey {
public:
    explicit LowerKey(std::string_view key) : m_view(key) {
        if (ascii::HasUpper(key)) {
            m_lower = CScanEngine::ToLower(key);
            m_view = m_lower.View();
        }
    }
    LowerKey(const LowerKey&) = delete;
    LowerKey& operator=(const LowerKey&) = delete;
    operator std::string_view() const { return m_view; } // NOLINT: goes where the key goes

private:
    std::string_view m_view;
    CTextString m_lower;
};

} // namespace

bool CScanEngine::IsReported(std::string_view item) {
    return Scan().reported.Contains(item);
}

bool CScanEngine::IsReported(const FoldedKey& item) {
    return Scan().reported.Contains(item);
}

void CScanEngine::MarkReported(std::string_view item) {
    Scan().reported.Insert(item);
}

bool CScanEngine::MarkReportedOnce(std::string_view item) {
    return Scan().reported.Insert(item);
}

bool CScanEngine::MarkReportedOnce(const FoldedKey& item) {
    return Scan().reported.Insert(item);
}

bool CScanEngine::IsDetectedFile(std::string_view path) {
    return Scan().detectedFiles.Contains(path);
}

void CScanEngine::MarkDetectedFile(std::string_view path) {
    Scan().detectedFiles.Insert(path);
}

void CScanEngine::MarkDetectedFile(const FoldedKey& path) {
    Scan().detectedFiles.Insert(path);
}

bool CScanEngine::IsExamined(std::string_view path) {
    return Scan().examined.Contains(path);
}

void CScanEngine::MarkExamined(std::string_view path) {
    Scan().examined.Insert(path);
}

bool CScanEngine::IsFilteredPath(std::string_view path) {
    return !Scan().filters.GetEntry(LowerKey(path), "FILTER").IsEmpty();
}
