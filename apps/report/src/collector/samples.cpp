// The sample files of a report: files of the target not made by Microsoft, small enough, not excepted,
// and on the target's own drives.

#include "collector_parts.h"
#include "common/text_forms.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/target.h"
#include "support/text_string.h"

namespace fs = qv::platform::fs;
using namespace collector;

namespace {

std::string RemoveChar(std::string_view text, char c) {
    std::string out;
    for (char ch : text)
        if (ch != c)
            out += ch;
    return out;
}

} // namespace

std::optional<std::string> RunValueSampleFile(std::string_view data, std::string_view systemFolder) {
    std::string text = RemoveChar(data, '"');
    for (std::string_view runner : {"rundll32.exe ", "RUNDLL32.EXE ", "rundll32 ", "RUNDLL32 "})
        text = ReplaceAll(std::move(text), runner, "");
    if (text.find(":\\") == std::string::npos)
        text = std::string(systemFolder) + "\\" + text;
    const std::string lower = CTextString::Lowered(text);
    for (std::string_view extension : {".exe", ".com", ".dll", ".tmp"})
        if (auto at = lower.find(extension); at != std::string::npos)
            return text.substr(0, at + extension.size());
    return std::nullopt;
}

bool IsMicrosoftCompany(std::string_view company) {
    return CTextString::Lowered(company).find("microsoft") != std::string::npos;
}

std::string CReportCollector::GetVersionString(std::string_view windowsPath, std::string_view key) {
    // Thousands of classes and modules name the same few hundred files: each is read once a run.
    std::string cached = CTextString::Lowered(windowsPath);
    cached += '\n';
    cached += key;
    auto [entry, added] = m_versionCache.try_emplace(std::move(cached));
    if (added)
        entry->second = common::GetFileVersionString(m_resolver, windowsPath, key).value_or("");
    return entry->second;
}

bool CReportCollector::IsMadeByMicrosoft(std::string_view windowsPath) {
    return IsMicrosoftCompany(GetVersionString(windowsPath, "CompanyName"));
}

bool CReportCollector::AddSampleFile(std::string_view windowsPath) {
    if (IsMadeByMicrosoft(windowsPath))
        return false;
    std::string path(windowsPath);
    // The whole size counts: a file of 4 GiB and a few bytes is no small sample.
    auto info = fs::stat(m_resolver, path);
    if (!info || (info->attributes & fs::kDirectory) || info->size > kMaxSampleSize)
        return false;
    if (auto longForm = m_resolver.long_path(path))
        path = std::move(*longForm);
    if (m_except && m_except->IsExcepted(path))
        return false;
    // Samples come from the target alone: a host file seen through Z: (the host's own programs and
    // libraries under Wine) is never sent.
    const auto* drive = path.size() > 1 && path[1] == ':' ? m_resolver.target().drive(path[0]) : nullptr;
    if (!drive || !drive->in_prefix)
        return false;
    auto host = m_resolver.to_host(path);
    if (!host)
        return false;
    if (m_archive) {
        auto member = m_archive->AddSample(*host);
        if (!member)
            return false;
        m_members.emplace_back(std::move(*member), path);
    }
    m_samples.push_back(std::move(path));
    return true;
}
