/*
 * Answers the program-start check's questions about a Windows path in the target. Stat and
 * LegalCopyright pass the path to the file layer with the resolver, while the other methods first
 * turn it into a host path and open that. A failed lookup becomes an empty answer, false or
 * KIV_EOPEN, and no error text is passed on.
 */
#include "target_probe.h"

#include "engine_bridge.h"
#include "kiven/kiven.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "support/hash_calculator.h"

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;

std::optional<ImageProbe::Facts> CTargetImageProbe::Stat(std::string_view windowsPath) {
    auto info = fs::stat(m_resolver, windowsPath);
    if (!info)
        return std::nullopt;
    return Facts{(info->attributes & fs::kDirectory) != 0, info->size};
}

std::optional<std::string> CTargetImageProbe::LegalCopyright(std::string_view windowsPath) {
    auto text = fs::read_version_string(m_resolver, windowsPath, "LegalCopyright");
    return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
}

bool CTargetImageProbe::HasMzHeader(std::string_view windowsPath) {
    auto host = m_resolver.to_host(windowsPath, path::Limit::None);
    return host && MonitorEngineBridge::HasMzHeader(*host);
}

int CTargetImageProbe::Signature(std::string_view windowsPath, std::string& name) {
    auto host = m_resolver.to_host(windowsPath, path::Limit::None);
    if (!host)
        return KIV_EOPEN;
    // The lock lasts until the return, so the result's name is copied before another scan under
    // this mutex can begin.
    std::lock_guard lock(m_kivenMutex);
    kiv_scan_result result{};
    const int answer = kiv_scanfile(host->c_str(), &result);
    // On any other answer name keeps what the caller had in it.
    if (answer == KIV_MATCH && result.name != nullptr)
        name = result.name;
    return answer;
}

std::string CTargetImageProbe::Digest(std::string_view windowsPath) {
    auto host = m_resolver.to_host(windowsPath, path::Limit::None);
    if (!host)
        return {};
    CHashCalculator hash;
    hash.SetInputKind(HashInputKind::File);
    // Digests are compared as text, so the section names of the digest database must be in
    // capitals too.
    hash.SetOutputFormat(HashOutputFormat::Upper);
    hash.SetAlgorithm(HashAlgorithm::Md5);
    hash.SetFileName(host->c_str());
    return std::string(hash.Calculate().View());
}
