// The tree one cleaning call works on, and the folders no cleaner may empty.

#include "platform/fs.h"
#include "platform/protection.h"
#include "platform/target.h"
#include "qvopt/privacy_cleaner.h"

#include <filesystem>

namespace fs = qv::platform::fs;
namespace path = qv::platform::path;
namespace target = qv::platform::target;
namespace registry = qv::platform::registry;
namespace shell = qv::platform::shell;
namespace protection = qv::platform::protection;

namespace {

// The host folder a Windows folder stands for, every link resolved; nullopt when it does not resolve
// inside its drive or does not exist.
std::optional<std::string> CanonicalHostFolder(path::Resolver& resolver, std::string_view windowsFolder) {
    auto host = resolver.to_host(windowsFolder, path::Limit::None);
    if (!host)
        return std::nullopt;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*host, ec);
    if (ec)
        return std::nullopt;
    return canonical.string();
}

} // namespace

qv::Result<std::unique_ptr<CCleanerTarget>> CCleanerTarget::Open(std::string_view prefixFolder) {
    auto tree =
        QV_TRY(prefixFolder.empty() ? target::Target::open_default() : target::Target::open(prefixFolder));
    std::unique_ptr<CCleanerTarget> result(new CCleanerTarget);
    result->m_registry.emplace(QV_TRY(registry::Registry::open(tree)));
    result->m_resolver = std::make_unique<path::Resolver>(std::move(tree));
    result->m_shell.emplace(QV_TRY(shell::Shell::open(*result->m_registry)));

    for (const auto& drive : result->m_resolver->target().drives())
        if (drive.in_prefix)
            result->m_treeRoots.push_back(drive.root);
    return result;
}

qv::Result<std::string> CCleanerTarget::FindFolder(shell::Folder folder) {
    auto windowsFolder = QV_TRY(m_shell->folder(folder));
    auto normalized = QV_TRY(path::normalize(windowsFolder));
    auto info = QV_TRY(fs::stat(*m_resolver, normalized));
    if (!(info.attributes & fs::kDirectory))
        return qv::Error(qv::ErrorCode::NotFound, normalized + " is not a folder");
    return normalized;
}

bool CCleanerTarget::LiesInTree(const std::string& hostPath) const {
    for (const auto& root : m_treeRoots)
        if (hostPath == root || (hostPath.starts_with(root) && hostPath[root.size()] == '/'))
            return true;
    return false;
}

bool CCleanerTarget::IsInTree(std::string_view windowsPath) {
    auto host = CanonicalHostFolder(*m_resolver, windowsPath);
    return host && LiesInTree(*host);
}

bool CCleanerTarget::IsProtectedFolder(std::string_view windowsFolder) {
    auto host = CanonicalHostFolder(*m_resolver, windowsFolder);
    // A drive outside the prefix (Wine's Z: is the whole host) is the host's, not the tree's.
    if (!host || !LiesInTree(*host))
        return true;
    auto places = protection::Places::collect(*m_resolver);
    if (!places)
        return true;
    auto protects = places->protects(*m_resolver, windowsFolder, protection::Use::Empty);
    return !protects || *protects;
}
