/*
 * Collects the facts the program's start depends on into one StartupFacts value. Later steps rest
 * on earlier ones: the mutex decides whether anything more is read, the language file's path gives
 * the texts, and the Windows version decides whether the skin is tried.
 */
#include "qvmain/startup_facts.h"

#include "common/files.h"
#include "common/settings.h"
#include "common/system.h"
#include "platform/text.h"
#include "qvmain/texts.h"
#include "uikit/skin_manager.h"

#include <filesystem>

namespace qvmain {

std::string SkinFolder(const std::string& program_folder) {
    const std::string name = common::GetLangText("BASE", "SKIN", common::GetConfigPath(program_folder));
    // The program folder must end in a separator: "/opt/qv/" with SKIN=Blue gives
    // "/opt/qv/SKIN/Blue". A name that does not convert from CP949 is used as it stands.
    return program_folder + "SKIN/" + qv::platform::text::cp949_to_utf8(name).value_or(name);
}

StartupFacts GatherStartupFacts(const std::string& program_folder,
                                const qv::platform::registry::Registry* registry, bool mutex_held,
                                CSkinManager& skin) {
    StartupFacts f;
    f.other_copy_runs = !mutex_held;
    if (f.other_copy_runs)
        return f;
    f.language_file = common::GetLanguageFilePath(registry, program_folder);
    std::error_code ec;
    // With the error code passed in, a failed lookup reads as absent instead of throwing.
    f.language_file_present = std::filesystem::is_regular_file(f.language_file, ec);
    f.app_title = LangText(f.language_file, "ID_APP_TITLE");
    f.not_supported = LangText(f.language_file, "ID_NOT_SUPPORT");
    f.skin_error = LangText(f.language_file, "ID_ERROR_SKINXML");
    if (registry) {
        if (auto version = qv::platform::windows_version::read(*registry))
            f.version = *version;
        f.settings_written = common::ReadRegistryDword(*registry, qv::platform::registry::Root::CurrentUser,
                                                       common::kSettingsKey, common::setting::kStartPageUse)
                                 .has_value();
    }
    // Without a registry this judges the version's default. LoadSkin reports success as 0.
    if (IsSupportedWindows(f.version))
        f.skin_loaded = skin.LoadSkin(SkinFolder(program_folder)) == 0;
    return f;
}

} // namespace qvmain
