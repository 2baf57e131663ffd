#include "common/settings.h"

#include "platform/ini.h"
#include "platform/target.h"
#include "support/byte_order.h"

namespace common {

namespace registry = qv::platform::registry;
namespace ini = qv::platform::ini;
using qv::Error;
using qv::ErrorCode;

qv::Result<registry::Registry> OpenTargetRegistry() {
    return registry::Registry::open_default();
}

std::string GetLangText(std::string_view section, std::string_view key, const std::string& file) {
    return ini::get_string(file, section, key, "", kTextBufferSize);
}

std::string GetLangText(std::string_view section, std::string_view key, const ini::Document& file) {
    return ini::get_string(file, section, key, "", kTextBufferSize);
}

int ReadConfigInt(std::string_view section, std::string_view key, const std::string& file) {
    return ini::get_int(file, section, key, 0);
}

qv::Result<void> WriteConfigString(std::string_view section, std::string_view key, std::string_view text,
                                   const std::string& file) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return Error(ErrorCode::Invalid, "a setting's text may not hold a line end");
    return ini::write_string(file, section, key, text);
}

qv::Result<void> WriteConfigInt(std::string_view section, std::string_view key, std::int32_t number,
                                const std::string& file) {
    return ini::write_string(file, section, key, std::to_string(number));
}

std::string FormatVersionText(std::string_view version) {
    auto part = [&](size_t from, size_t length) {
        return from < version.size() ? std::string(version.substr(from, length)) : std::string();
    };
    return part(0, 4) + "." + part(4, 2) + "." + part(6, 2) + "." + part(8, 2);
}

std::string GetVersionText(VersionKind kind, const std::string& configFile) {
    const char* key = kind == VersionKind::Databases ? "DB"
                      : kind == VersionKind::Engine  ? "ENGINE"
                                                     : nullptr;
    return FormatVersionText(key ? GetLangText("VER", key, configFile) : std::string());
}

std::optional<std::uint32_t> ReadRegistryDword(const registry::Registry& reg, registry::Root root,
                                               std::string_view subkey, std::string_view name) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return std::nullopt;
    auto value = key->query(name, 4);
    if (!value || value->data.size() != 4)
        return std::nullopt;
    return qv::LoadLe32(value->data.data());
}

std::optional<std::string> ReadRegistryText(const registry::Registry& reg, registry::Root root,
                                            std::string_view subkey, std::string_view name) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return std::nullopt;
    auto text = key->query_string(name, kTextBufferSize);
    return text ? std::move(*text) : std::string();
}

std::vector<std::string> ReadValueNames(const registry::Registry& reg, registry::Root root,
                                        std::string_view subkey) {
    auto key = reg.open_key(root, subkey);
    if (!key)
        return {};
    auto names = key->value_names().value_or(std::vector<std::string>{});
    std::erase(names, std::string());
    return names;
}

qv::Result<void> WriteRegistryString(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey, std::string_view name, std::string_view text) {
    auto key = QV_TRY(reg.create_key(root, subkey));
    return key.set_string(name, text);
}

qv::Result<void> WriteRegistryDword(const registry::Registry& reg, registry::Root root,
                                    std::string_view subkey, std::string_view name, std::uint32_t number) {
    auto key = QV_TRY(reg.create_key(root, subkey));
    return key.set_dword(name, number);
}

qv::Result<void> DeleteRegistryValue(const registry::Registry& reg, registry::Root root,
                                     std::string_view subkey, std::string_view name) {
    if (!name.empty()) {
        auto key = QV_TRY(reg.open_key(root, subkey));
        return key.delete_value(name);
    }
    std::string_view path = subkey;
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.find_first_not_of('\\') == std::string_view::npos)
        return Error(ErrorCode::Invalid, "a whole registry root is never deleted");
    const size_t cut = path.rfind('\\');
    const std::string_view parent = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    auto key = QV_TRY(reg.open_key(root, parent));
    return key.delete_subkey(last);
}

} // namespace common
