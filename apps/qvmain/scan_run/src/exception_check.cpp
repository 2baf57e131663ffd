#include "scan_run/exception_check.h"

#include "common/settings.h"

#include <sys/stat.h>
#include <utility>

namespace scan_run {

namespace registry = qv::platform::registry;

CExceptionCheck::CExceptionCheck(IExceptionList* list) : m_list(list) {}

void CExceptionCheck::SetTarget(const registry::Registry* registry, std::string userHive) {
    m_registry = registry;
    m_userHive = std::move(userHive);
    m_stamp.reset();
    m_on = false;
    m_looked.reset();
    m_replacements = 0;
}

namespace {

// How long the SCAN_EXCEPT switch read at a detection stands for the next ones without a look at the file.
constexpr std::chrono::milliseconds kExceptLookEvery{1};

} // namespace

bool CExceptionCheck::SwitchOn() {
    if (m_registry == nullptr)
        return false;
    // The settings tool may switch SCAN_EXCEPT during a scan, so every detection asks for it; the answer
    // is read from the registry again only when the user hive's file changed (a write by anyone renames a
    // new file over it): one stat instead of the registry's look at three hive files and its walk. At 50,000
    // detections even that stat was a sixth of the scan's time, so the file is looked at no more than once
    // a millisecond: another program's switch shows within a millisecond, which no one can tell from at
    // once, and a write of this program (the scan page's, through any Registry) shows at once.
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t replacements = registry::Registry::own_hive_replacements();
    if (m_looked && now - *m_looked < kExceptLookEvery && replacements == m_replacements)
        return m_on;
    m_looked = now;
    m_replacements = replacements;
    struct stat st {};
    std::optional<std::array<std::int64_t, 6>> stamp;
    if (::stat(m_userHive.c_str(), &st) == 0)
        stamp = {
            static_cast<std::int64_t>(st.st_dev),          static_cast<std::int64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
    if (!stamp || stamp != m_stamp) {
        m_on = common::ReadRegistryDword(*m_registry, registry::Root::CurrentUser, common::kSettingsKey,
                                         common::setting::kScanExcept) == 1u;
        m_stamp = stamp;
    }
    return m_on;
}

bool CExceptionCheck::Excepted(std::string_view text, bool always) {
    if (m_list == nullptr || !m_list->CanCheck())
        return false;
    if (!always && !SwitchOn())
        return false;
    // The library reads a C string.
    m_text.assign(text);
    return m_list->Checkup(m_text);
}

} // namespace scan_run
