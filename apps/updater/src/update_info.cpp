// The update list store: parsing the server's text, loading and saving plain INI files.

#include "updater/update_info.h"

#include "list_file.h"
#include "platform/host_folder.h"
#include "platform/text.h"
#include "support/leading_number.h"
#include "support/regular_file.h"
#include "support/split.h"
#include "support/text_string.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

namespace updater {

namespace {

using qv::Error;
using qv::ErrorCode;

bool IsHeader(std::string_view line) {
    // The length test keeps a lone "[" from passing as its own closing bracket. "[]" is a header
    // too, and puts the lines after it into a section with an empty name.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

struct EntryLine {
    std::string_view key;
    std::string_view value;
};

// "key=value" split at the first "="; nothing for a line without one or with an empty key.
std::optional<EntryLine> SplitEntry(std::string_view line, std::optional<SkippedLine::Reason>& why) {
    // Blanks around the "=" stay: "A = 1" gives the key "A " and the value " 1". Later equals
    // signs belong to the value, so an address with a query comes through whole. The reason is set
    // just when nothing is returned.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        why = SkippedLine::Reason::NoEquals;
        return std::nullopt;
    }
    if (equals == 0) {
        why = SkippedLine::Reason::EmptyKey;
        return std::nullopt;
    }
    return EntryLine{line.substr(0, equals), line.substr(equals + 1)};
}

// Calls f(line, number) for each line of text split at LF, numbers counted from first.
template <typename F>
void ForEachLine(std::string_view text, std::size_t first, F f) {
    // "a\nb" counted from 3 calls f("a", 3) and f("b", 4). Text that ends in LF gives one more
    // call with an empty line, and empty text gives a single one. The views point into text, and
    // the CR of a CRLF line is still on them.
    std::size_t number = first;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = text.find('\n', pos);
        f(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos), number);
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
        ++number;
    }
}

} // namespace

qv::Result<std::string> ReadListFile(const std::string& path, std::uint64_t maxBytes) {
    auto text = qv::ReadRegularFile(path, maxBytes);
    if (text)
        return text;
    switch (text.error().code()) {
    case ErrorCode::NotFound: {
        // A link that leads nowhere is there, but is no list file.
        std::error_code error;
        // symlink_status does not follow the link itself, so a dangling link counts as existing
        // here and ends as Denied instead of NotFound. Callers can thus take NotFound as "nothing
        // stands at this path".
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            return Error(ErrorCode::NotFound, path + " does not exist");
        return Error(ErrorCode::Denied, path + " is not a regular file");
    }
    case ErrorCode::Denied:
        return Error(ErrorCode::Denied, path + " is not a regular file (" + text.error().message() + ")");
    case ErrorCode::OutOfRange:
        return Error(ErrorCode::OutOfRange, path + " is too large for a list file");
    default:
        return Error(ErrorCode::Io, "cannot read " + path + ": " + text.error().message());
    }
}

qv::Result<void> ReplaceListFile(const std::string& path, std::string_view bytes) {
    namespace host_folder = qv::platform::host_folder;
    const std::filesystem::path file(path);
    // A bare file name has no parent path; its folder is then the current one.
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    auto opened = QV_TRY(host_folder::HostFolder::open(folder));
    auto created = QV_TRY(opened.create_file(file.filename().string()));
    QV_TRY(created.write(bytes));
    // The new content counts from the commit on; a failure in an earlier step returns before it.
    return created.commit(host_folder::Sync::Yes);
}

// The lookup names are lower-cased while the entry keeps the spelling given, which SaveText writes
// out. The last value wins: "QvMain.exe=12" followed by "qvmain.exe=13" leaves one entry, spelled
// "qvmain.exe", with 13.
void CUpdateInfo::Store(std::string_view section, std::string_view key, std::string_view value) {
    m_entries.insert_or_assign({CTextString::Lowered(section), CTextString::Lowered(key)},
                               Entry{std::string(section), std::string(key), std::string(value)});
}

void CUpdateInfo::Set(std::string_view section, std::string_view key, std::string_view value) {
    Store(section, key, value);
    ListKey(section, key);
}

// Keeps the order in which keys came, which the entries alone do not. A key stored twice is listed
// twice. ENGINE and AUTOUPDATE remember one key, the latest. Other sections, SERVER among them,
// get no list here, and their entries are reached through Get.
void CUpdateInfo::ListKey(std::string_view section, std::string_view key) {
    if (section == "FILE")
        m_fileKeys.emplace_back(key);
    else if (section == "DB")
        m_dbKeys.emplace_back(key);
    else if (section == "EXTERN")
        m_externKeys.emplace_back(key);
    else if (section == "ENGINE")
        m_engineKey = key;
    else if (section == "AUTOUPDATE")
        m_autoUpdateKey = key;
}

// The key joins the add list whatever its section is, so the order of the calls decides the order
// of that list.
void CUpdateInfo::SetAdd(std::string_view section, std::string_view key, std::string_view value) {
    Store(section, key, value);
    m_addKeys.emplace_back(key);
}

// An absent entry and one with an empty value both give an empty string, and GetInt therefore
// gives the same number for both.
std::string CUpdateInfo::Get(std::string_view section, std::string_view key) const {
    // A lookup adds nothing: an empty entry made here would come out of Save as a new "key=" line.
    const auto found = m_entries.find({CTextString::Lowered(section), CTextString::Lowered(key)});
    return found == m_entries.end() ? std::string() : found->second.value;
}

std::int32_t CUpdateInfo::GetInt(std::string_view section, std::string_view key) const {
    return qv::LeadingNumber(Get(section, key));
}

// m_path survives, so a list that is cleared and refilled can still be saved to the file it was
// loaded for.
void CUpdateInfo::Clear() {
    m_errorText.clear();
    m_entries.clear();
    m_fileKeys.clear();
    m_dbKeys.clear();
    m_addKeys.clear();
    m_externKeys.clear();
    m_autoUpdateKey.clear();
    m_engineKey.clear();
    m_serverKeys.clear();
    m_skipped.clear();
}

// Lines that are no entry are noted with their number and reason, and reading goes on with the
// next one.
bool CUpdateInfo::TakeEntryLine(std::string_view line, std::string_view section, std::size_t lineNumber) {
    std::optional<SkippedLine::Reason> why;
    const auto entry = SplitEntry(line, why);
    if (!entry) {
        m_skipped.push_back({lineNumber, *why});
        return false;
    }
    Store(section, entry->key, entry->value);
    return true;
}

// A server list as it comes, CRLF lines after a first line that may carry anything before its "[":
//     [SERVER]
//     SERVER_01=http://update.example/renovo.lst
//     [FILE]
//     QvMain.exe=12
bool CUpdateInfo::Parse(std::string_view text) {
    Clear();
    // Text from the first NUL on is ignored. False means that nothing stood before it; true does
    // not promise any entry, so callers look at the key lists.
    text = text.substr(0, text.find('\0'));
    if (text.empty())
        return false;
    std::size_t firstLine = 1;
    const std::size_t open = text.find('[');
    if (open != std::string_view::npos) {
        firstLine += static_cast<std::size_t>(std::count(text.begin(), text.begin() + open, '\n'));
        text.remove_prefix(open);
    }
    std::string section;
    ForEachLine(text, firstLine, [&](std::string_view raw, std::size_t number) {
        const std::string_view line = TrimBlanks(raw);
        if (line.empty())
            return;
        if (IsHeader(line)) {
            section = line.substr(1, line.size() - 2);
            return;
        }
        if (!TakeEntryLine(line, section, number))
            return;
        // TakeEntryLine accepted the line, so it holds an "=" and the key is not empty.
        const std::string_view key = line.substr(0, line.find('='));
        if (section == "SERVER")
            m_serverKeys.emplace_back(key);
        else
            ListKey(section, key);
    });
    return true;
}

// Unlike Parse, this cuts each line at its own NUL, fills no key lists and does not clear first;
// Load does the clearing.
void CUpdateInfo::LoadText(std::string_view text) {
    std::string section;
    ForEachLine(text, 1, [&](std::string_view raw, std::size_t number) {
        const std::string_view line = TrimBlanks(raw.substr(0, raw.find('\0')));
        if (line.empty())
            return;
        if (IsHeader(line))
            section = line.substr(1, line.size() - 2);
        else
            TakeEntryLine(line, section, number);
    });
}

qv::Result<void> CUpdateInfo::Load(const std::string& path) {
    Clear();
    // Set before the read, so that after a failed load Save still writes to this path.
    m_path = path;
    if (path.empty())
        return Error(ErrorCode::Invalid, "no list file named");
    LoadText(QV_TRY(ReadListFile(path, kMaxListFileBytes)));
    return {};
}

std::string CUpdateInfo::SaveText() const {
    std::string text;
    std::optional<std::string> header; // lower-cased section of the last header written
    for (const auto& [names, entry] : m_entries) {
        // Sections are one section in any letter case, as the profile functions read them: a second header
        // of the same name would hide its keys from every reader.
        if (!names.first.empty() && names.first != header) {
            if (!text.empty())
                text += "\r\n\r\n";
            text += "[" + entry.section + "]\r\n";
            header = names.first;
        }
        text += entry.key + "=" + entry.value + "\r\n";
    }
    text += "\r\n\r\n";
    return text;
}

qv::Result<void> CUpdateInfo::Save() {
    m_errorText.clear();
    if (m_path.empty()) {
        m_errorText = qv::platform::text::cp949("파일명이 누락되었습니다.");
        return Error(ErrorCode::Invalid, m_errorText);
    }
    auto written = ReplaceListFile(m_path, SaveText());
    if (!written) {
        namespace text = qv::platform::text;
        // The path is converted to CP949 to match the message around it. The error returned keeps
        // its code but carries this text in place of the original message.
        m_errorText =
            text::cp949("파일(") + text::utf8_to_cp949_lossy(m_path) + text::cp949(")을 열 수 없습니다.");
        return Error(written.error().code(), m_errorText);
    }
    return {};
}

} // namespace updater
