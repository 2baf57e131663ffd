/*
 * Serves a run's texts from a cache filled on demand from the language file. Text looks in the
 * cache first and parses the file at the first miss; OfRun and TypeText keep their own results on
 * top, so that frequent callers skip the lookup. The mutex guards the file name, the parsed file
 * and the cached texts, but not the labels and type texts, which belong to the scan's thread.
 * Reset empties all of these but the file name.
 */
#include "run_texts.h"

#include "common/settings.h"
#include "support/ascii.h"

#include <utility>

namespace scan_run {

namespace {

// The words after a detection's name in its log line: one space before them and no colon after, as the
// line ends there ("Adware.Glimmerbar 악성 코드를 찾았습니다").
std::string FoundWords(std::string words) {
    // "found: " loses its space and then its colon, and comes back as " found". Words made only of
    // spaces and colons come back empty, without the leading space.
    while (!words.empty() && (words.back() == ':' || words.back() == ' '))
        words.pop_back();
    const std::size_t first = words.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : " " + words.substr(first);
}

// Class words of the engine and the language keys of their type texts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypeKeys = {{
    {"adware", "ID_TYPE_ADWARE"},
    {"spyware", "ID_TYPE_SPYWARE"},
    {"trojan", "ID_TYPE_TROJAN"},
    {"downloader", "ID_TYPE_DOWNLOADER"},
    {"trickware", "ID_TYPE_TRICKWARE"},
    {"dropper", "ID_TYPE_DROPPER"},
    {"exploit", "ID_TYPE_EXPLOIT"},
    {"userware", "ID_TYPE_USERWARE"},
    {"backdoor", "ID_TYPE_BACKDOOR"},
    {"rootkit", "ID_TYPE_ROOTKIT"},
}};

} // namespace

CRunTexts::CRunTexts(std::string languageFile) : m_languageFile(std::move(languageFile)) {
    // TypeOf gives indexes into this table and m_types is sized from kTypeCount, so a type added
    // to one must be added to the other.
    static_assert(kTypeKeys.size() == kTypeCount);
}

CRunTexts::~CRunTexts() = default;

void CRunTexts::Reset() {
    {
        std::lock_guard lock(m_mutex);
        m_texts.clear();
        m_language.reset();
    }
    m_labels.reset();
    m_types = {};
}

std::string CRunTexts::LanguageFile() const {
    std::lock_guard lock(m_mutex);
    return m_languageFile;
}

void CRunTexts::SetLanguageFile(std::string file) {
    std::lock_guard lock(m_mutex);
    m_languageFile = std::move(file);
}

std::string CRunTexts::Text(std::string_view key, std::string_view fallback) const {
    std::lock_guard lock(m_mutex);
    // Nothing is cached while there is no file, so a text asked for before SetLanguageFile is
    // still looked up in the file named later.
    if (m_languageFile.empty())
        return std::string(fallback);
    auto found = m_texts.find(key);
    if (found == m_texts.end())
        found = m_texts.emplace(std::string(key), common::GetLangText("LANG", key, Language())).first;
    // An empty text stays in the cache too, so a missing key is looked up once. The fallback is
    // applied here and not stored, so each caller gets its own.
    return found->second.empty() ? std::string(fallback) : found->second;
}

const qv::platform::ini::Document& CRunTexts::Language() const {
    if (!m_language)
        m_language = qv::platform::ini::Document::read(m_languageFile);
    return *m_language;
}

std::optional<EngineTexts> CRunTexts::ForEngine() const {
    EngineTexts texts{.caption = Text("ID_ENGINE_NOTICE_CAPTION", ""),
                      .browser = Text("ID_ENGINE_NOTICE_BROWSER", ""),
                      .kill = Text("ID_ENGINE_NOTICE_KILL", ""),
                      .monitor = Text("ID_ENGINE_NOTICE_MONITOR", ""),
                      .explorer = Text("ID_ENGINE_NOTICE_EXPLORER", ""),
                      .monitorTitle = Text("ID_QVMON_TITLE", "")};
    for (const std::string* text :
         {&texts.caption, &texts.browser, &texts.kill, &texts.monitor, &texts.explorer, &texts.monitorTitle})
        if (text->empty())
            return std::nullopt;
    return texts;
}

const CRunTexts::Labels& CRunTexts::OfRun() {
    if (!m_labels) {
        m_labels = std::make_unique<Labels>(Labels{
            .registry = Text("ID_REG", "Registry"),
            .file = Text("ID_FILE", "File"),
            .folder = Text("ID_FOLDER", "Folder"),
            .repairBefore = Text("ID_REPAIR_BEFORE", "Not repaired"),
            .found = FoundWords(Text("ID_REPORT_SCAN_FIND", "found")),
            .logKind = Text("ID_REPORT_TYPE", "Scan"),
            .dateWords =
                [&] {
                    // Language needs the mutex held, while Text takes it itself. Locking only
                    // inside this lambda keeps the two apart; a lock around the whole initializer
                    // would deadlock in Text.
                    std::lock_guard lock(m_mutex);
                    return common::ReadDateWords(Language());
                }(),
        });
    }
    return *m_labels;
}

std::size_t CRunTexts::TypeOf(std::string_view classWord) {
    // The class words are ASCII: a double-byte character matches none of them, folded or not.
    std::size_t type = kTypeKeys.size();
    for (std::size_t i = 0; i < kTypeKeys.size(); ++i)
        if (ascii::EqualsNoCase(classWord, kTypeKeys[i].first))
            type = i;
    return type;
}

const std::string& CRunTexts::TypeText(std::size_t type) {
    std::optional<std::string>& text = m_types[type];
    // The index one past the table, 10, is valid here: it is what TypeOf gives for an unknown
    // class word, and it has its own slot and key.
    if (!text)
        text = Text(type < kTypeKeys.size() ? kTypeKeys[type].second : std::string_view("ID_TYPE_NO"), "");
    return *text;
}

} // namespace scan_run
