#pragma once

// The shared settings: values under HKEY_CURRENT_USER\Software\MORVA of the target's registry, keys of
// QvCfg.ini in the program folder, and texts of the language file. Texts are code page 949.
//
//     auto reg = QV_TRY(common::OpenTargetRegistry());
//     uint32_t repair = common::ReadRegistryDword(reg, Root::CurrentUser, common::kSettingsKey,
//                                                 "AUTO_REPAIR").value_or(0);
//     QV_TRY(common::WriteRegistryString(reg, Root::CurrentUser, common::kSettingsKey,
//                                        "START_PAGE_URL", "about:blank"));
//     std::string title = common::GetLangText("LANG", "ID_APP_TITLE", langFile);
//     QV_TRY(common::WriteConfigInt("CFG", "SCAN_EXCEPT", 1, common::GetConfigPath()));
//
// Reads never fail: a missing file, section, key or value gives the empty text, 0 or nothing, and the
// caller keeps its default. Writes say why they failed (the registry refuses writes while the target's
// wineserver runs, Busy).

#include "platform/registry.h"
#include "platform/setting_names.h"
#include "platform/suite.h"
#include "support/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::ini {
class Document;
}

namespace common {

// The suite's settings key under HKEY_CURRENT_USER (platform/suite.h).
using qv::platform::suite::kSettingsKey;
// The names of the settings' values and keys (platform/setting_names.h): common::setting::kAutoRepair.
namespace setting = qv::platform::setting_names;

// Texts read from INI files and the registry fit a 260-byte buffer with its terminator.
inline constexpr size_t kTextBufferSize = 260;

// The registry of the target the suite works on: $WINEPREFIX, else ~/.wine.
qv::Result<qv::platform::registry::Registry> OpenTargetRegistry();

// ---- INI files (QvCfg.ini, the language file, Opt.ini) ----

// The value of key in section, at most 259 bytes (a double-byte character is never split); "" when
// missing. Also the language lookup: GetLangText("LANG", "ID_APP_TITLE", GetLanguageFilePath(...)).
// The file is read once into a table shared by the program's threads, and again only when it changed
// (another size, time or file), so a page asking for fifty texts does not read it fifty times.
std::string GetLangText(std::string_view section, std::string_view key, const std::string& file);
// The one lookup of a text of the language file (section LANG) with its fallback: `fallback` when the
// file has no such text or an empty one.
std::string LangText(const std::string& languageFile, std::string_view key, std::string_view fallback = {});
// The same of a language file read once (qv::platform::ini::Document::read), for many texts.
std::string GetLangText(std::string_view section, std::string_view key,
                        const qv::platform::ini::Document& file);
// The value as a whole number (decimal, optional sign, up to the first other character); 0 when missing.
int ReadConfigInt(std::string_view section, std::string_view key, const std::string& file);
// Creates the file, section and key as needed; the file is replaced whole (temp file and rename). Invalid
// for a text holding a line end, which would add lines of its own to the file.
qv::Result<void> WriteConfigString(std::string_view section, std::string_view key, std::string_view text,
                                   const std::string& file);
// The number as signed decimal text.
qv::Result<void> WriteConfigInt(std::string_view section, std::string_view key, std::int32_t number,
                                const std::string& file);
// The same for a key of the table of names (platform/setting_names.h).
inline int ReadConfigInt(qv::platform::setting_names::IniKey key, const std::string& file) {
    return ReadConfigInt(key.section, key.key, file);
}
inline qv::Result<void> WriteConfigString(qv::platform::setting_names::IniKey key, std::string_view text,
                                          const std::string& file) {
    return WriteConfigString(key.section, key.key, text, file);
}
inline qv::Result<void> WriteConfigInt(qv::platform::setting_names::IniKey key, std::int32_t number,
                                       const std::string& file) {
    return WriteConfigInt(key.section, key.key, number, file);
}

enum class VersionKind { Databases = 0, Engine = 1 };
// [VER] DB or ENGINE of the configuration file, "YYYYMMDDNN" shown as "YYYY.MM.DD.NN" (shorter text
// gives shorter groups; an empty one "...").
std::string GetVersionText(VersionKind kind, const std::string& configFile);
// The grouping of GetVersionText on a given text.
std::string FormatVersionText(std::string_view version);

// ---- Registry ----

// A 32-bit value (REG_DWORD, or 4 bytes of another type); nothing when the key or value is missing or
// the data is not 4 bytes long.
std::optional<std::uint32_t> ReadRegistryDword(const qv::platform::registry::Registry& registry,
                                               qv::platform::registry::Root root, std::string_view subkey,
                                               std::string_view name);
// A string value: nothing when the key cannot be opened; "" when the key opened but the value is
// missing, not a string, or longer than 259 bytes.
std::optional<std::string> ReadRegistryText(const qv::platform::registry::Registry& registry,
                                            qv::platform::registry::Root root, std::string_view subkey,
                                            std::string_view name);
// The names of a key's values in the registry's order, without the default value's empty name; none when
// the key cannot be opened or read.
std::vector<std::string> ReadValueNames(const qv::platform::registry::Registry& registry,
                                        qv::platform::registry::Root root, std::string_view subkey);
// Writes a REG_SZ (the text's bytes and its terminator) or a REG_DWORD, creating the key when missing.
qv::Result<void> WriteRegistryString(const qv::platform::registry::Registry& registry,
                                     qv::platform::registry::Root root, std::string_view subkey,
                                     std::string_view name, std::string_view text);
qv::Result<void> WriteRegistryDword(const qv::platform::registry::Registry& registry,
                                    qv::platform::registry::Root root, std::string_view subkey,
                                    std::string_view name, std::uint32_t number);
// A non-empty name deletes that value of root\subkey; an empty name deletes the key root\subkey itself,
// which must have no subkeys (Denied otherwise, as on NT). NotFound for a missing key or value; Invalid
// for an empty subkey with an empty name (a whole root).
qv::Result<void> DeleteRegistryValue(const qv::platform::registry::Registry& registry,
                                     qv::platform::registry::Root root, std::string_view subkey,
                                     std::string_view name);

} // namespace common
