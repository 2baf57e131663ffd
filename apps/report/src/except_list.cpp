#include "report/except_list.h"

#include "support/database_container.h"
#include "support/md5.h"
#include "support/text_string.h"

#include <algorithm>

namespace {

// Both constants are the list maker's too: changing either makes every delivered list unreadable.
constexpr char kExceptKeySeed[] = "QvReportExcept";
constexpr char kExceptKeySuffix[] = "#rpt07";

// Far above any real list; a larger file is refused before it is read into memory.
constexpr std::size_t kExceptListLimit = std::size_t{16} << 20;

} // namespace

std::string MakeExceptListKey() {
    char digest[33] = "";
    CMD5::Md5HexString(kExceptKeySeed, digest);
    return std::string(digest) + kExceptKeySuffix;
}

qv::Result<std::string> ReadSealedListFile(const std::filesystem::path& path, std::string_view tag,
                                           BlowFishEnc& cipher) {
    // Opened for reading only: a list installed read-only is still a list.
    return ReadSealedList(QV_TRY(ReadContainerBytes(path, kExceptListLimit)), tag, cipher);
}

qv::Result<std::string> ReadSealedList(std::span<const std::uint8_t> file, std::string_view tag,
                                       BlowFishEnc& cipher) {
    PatternDatabaseContainer container(
        {.tag = std::string(tag), .body = ContainerBody::Text, .limit = kExceptListLimit}, cipher);
    return container.Read(file);
}

std::vector<std::string> ParseExceptList(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (end > at)
            entries.push_back(CTextString::Lowered(text.substr(at, end - at)));
        at = end + 1;
    }
    return entries;
}

qv::Result<std::size_t> CReportExceptList::Load(const std::filesystem::path& programFolder) {
    return LoadFile(programFolder / kExceptListFileName);
}

qv::Result<std::size_t> CReportExceptList::LoadFile(const std::filesystem::path& path) {
    m_entries.clear();
    return LoadBytes(QV_TRY(ReadContainerBytes(path, kExceptListLimit)));
}

qv::Result<std::size_t> CReportExceptList::LoadBytes(std::span<const std::uint8_t> file) {
    m_entries.clear();
    std::string key = MakeExceptListKey();
    const bool keyed = m_cipher.SetKey(key.c_str());
    std::fill(key.begin(), key.end(), '\0');
    if (!keyed)
        return qv::Error(qv::ErrorCode::Invalid, "cannot key the exception list's cipher");
    const std::string text = QV_TRY(ReadSealedList(file, kExceptListTag, m_cipher));
    m_entries = ParseExceptList(text);
    return m_entries.size();
}

bool CReportExceptList::IsExcepted(std::string_view path) const {
    // Found at character boundaries only: an entry never matches the trail byte of a Korean character.
    const CTextString lower(CTextString::Lowered(path));
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const std::string& entry) { return lower.Find(entry.c_str()) >= 0; });
}
