// Deleting registry trees key by key, deepest first, and the Windows error codes the cleaners return.

#include "qvopt/privacy_cleaner.h"
#include "qvopt/qvopt.h"

namespace registry = qv::platform::registry;

namespace {

// Key names longer than this are not read; the walk fails with "more data".
constexpr size_t kMaxKeyName = 256;

// "Software\A\B" -> ("Software\A", "B"); "Software" -> ("", "Software").
std::pair<std::string_view, std::string_view> SplitParent(std::string_view keyPath) {
    size_t slash = keyPath.rfind('\\');
    if (slash == std::string_view::npos)
        return {std::string_view(), keyPath};
    return {keyPath.substr(0, slash), keyPath.substr(slash + 1)};
}

// The key parentPath names under root; the root itself when it is empty.
qv::Result<registry::Key> OpenParent(const registry::Registry& reg, registry::Root root,
                                     std::string_view parentPath) {
    if (parentPath.empty())
        return reg.root(root);
    return reg.open_key(root, parentPath);
}

} // namespace

int RegistryResult(const qv::Error& error) {
    return registry::win32_error(error);
}

int FileResult(const qv::Error& error) {
    switch (error.code()) {
    case qv::ErrorCode::NotFound:
        return QVOPT_NOT_FOUND;
    case qv::ErrorCode::Denied:
    case qv::ErrorCode::Busy:
    case qv::ErrorCode::Exists:
        return QVOPT_ACCESS_DENIED;
    case qv::ErrorCode::OutOfRange:
        return QVOPT_FILENAME_TOO_LONG;
    case qv::ErrorCode::Invalid:
    case qv::ErrorCode::Format:
        return QVOPT_INVALID_NAME;
    case qv::ErrorCode::NoMemory:
        return QVOPT_UNEXPECTED;
    default:
        return QVOPT_IO_DEVICE;
    }
}

int CRegistryKey::Close() {
    m_key.reset();
    return QVOPT_SUCCESS;
}

int CRegistryKey::DeleteSubKeyTree(std::string_view subKey, size_t* removed) {
    if (!m_key)
        return QVOPT_INVALID_PARAMETER;
    auto child = m_key->open(subKey);
    if (!child)
        return RegistryResult(child.error());
    CRegistryKey holder(std::move(*child));
    for (;;) {
        auto first = holder.m_key->enum_key(0, kMaxKeyName);
        if (!first)
            return RegistryResult(first.error());
        if (!*first)
            break;
        if (int rc = holder.DeleteSubKeyTree(**first, removed); rc != QVOPT_SUCCESS)
            return rc;
    }
    const auto info = holder.m_key->info();
    const uint32_t values = info ? info->values : 0;
    holder.Close();
    auto deleted = m_key->delete_subkey(subKey);
    if (!deleted)
        return RegistryResult(deleted.error());
    if (removed)
        *removed += 1 + values;
    return QVOPT_SUCCESS;
}

int DeleteRegistryTree(const registry::Registry& reg, registry::Root root, std::string_view subKey,
                       size_t* removed) {
    auto [parentPath, name] = SplitParent(subKey);
    if (name.empty())
        return QVOPT_INVALID_PARAMETER; // never a whole root, nor the key above a trailing backslash
    auto parent = OpenParent(reg, root, parentPath);
    if (!parent)
        return RegistryResult(parent.error());
    // Deleted from its parent as every key below it is: its own sub-keys first.
    return CRegistryKey(std::move(*parent)).DeleteSubKeyTree(name, removed);
}

int CPrivacyCleaner::RecreateRegistryKey(CCleanerTarget& target, registry::Root root,
                                         std::string_view subKey) {
    auto [parentPath, name] = SplitParent(subKey);
    auto parent = OpenParent(target.Registry(), root, parentPath);
    if (!parent)
        return RegistryResult(parent.error());
    // Its values are what goes: the key itself comes back empty.
    uint32_t values = 0;
    if (auto key = parent->open(name))
        if (auto info = key->info())
            values = info->values;
    // A key with sub-keys is refused here, as the system's own key deletion refuses it.
    if (auto deleted = parent->delete_subkey(name); !deleted)
        return RegistryResult(deleted.error());
    m_removed += values;
    auto created = parent->create(name);
    if (!created)
        return RegistryResult(created.error());
    // The new key is closed at once: nothing is written into it.
    return CRegistryKey(std::move(*created)).Close();
}

int CPrivacyCleaner::DeleteRegistryValue(CCleanerTarget& target, registry::Root root, std::string_view subKey,
                                         std::string_view valueName) {
    auto key = target.Registry().open_key(root, subKey);
    if (!key)
        return RegistryResult(key.error());
    auto deleted = key->delete_value(valueName);
    if (!deleted)
        return RegistryResult(deleted.error());
    ++m_removed;
    return QVOPT_SUCCESS;
}
