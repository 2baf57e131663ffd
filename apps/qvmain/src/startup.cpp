/*
 * Decides at startup whether the program runs, quits silently or refuses with a message.
 * DecideStartup turns the gathered facts into one decision, and the first failing check wins:
 * another running copy, then the Windows version, then the skin. IsSupportedWindows supplies the
 * version check and treats an unknown version as unsupported.
 */
#include "qvmain/startup.h"

#include "platform/text.h"
#include "qvmain/texts.h"

namespace qvmain {

using qv::platform::windows_version::Architecture;
using qv::platform::windows_version::WindowsVersion;

bool IsSupportedWindows(const std::optional<WindowsVersion>& version) {
    if (!version)
        return false;
    const WindowsVersion& v = *version;
    if (!v.nt_family) {
        // Windows 98 Second Edition (4.10, build 2222 and later) and Me (4.90); the first 98 and 95 are not.
        if (v.major == 4 && v.minor == 90)
            return true;
        return v.major == 4 && v.minor == 10 && v.build >= 2222;
    }
    // Past this line the major version is 5, so 5.0 and 5.1 pass on any architecture.
    if (v.major <= 4 || v.major >= 6)
        return false;
    if (v.major == 5 && (v.minor == 0 || v.minor == 1))
        return true;
    // NT 5.2: the 32-bit editions only.
    return v.major == 5 && v.minor == 2 && v.architecture != Architecture::X64;
}

StartupDecision DecideStartup(const StartupFacts& facts) {
    StartupDecision d;
    if (facts.other_copy_runs) {
        d.action = StartupAction::QuitSilently;
        return d;
    }
    // A missing language file does not end startup. The notice stays in the decision whether the
    // later checks refuse or allow the run.
    if (!facts.language_file_present)
        d.language_notice = BuiltInText(TextKey::MissingLanguageFile) + " " +
                            qv::platform::text::utf8_to_cp949_lossy(facts.language_file);
    if (!IsSupportedWindows(facts.version)) {
        d.action = StartupAction::RefuseWindows;
        d.message = facts.not_supported.empty() ? BuiltInText(TextKey::NotSupported) : facts.not_supported;
        d.caption = facts.app_title.empty() ? BuiltInText(TextKey::AppTitle) : facts.app_title;
        return d;
    }
    if (!facts.skin_loaded) {
        d.action = StartupAction::RefuseSkin;
        // Without a language file the message would be empty: say it in the built-in words.
        d.message = facts.skin_error.empty() ? BuiltInText(TextKey::SkinError) : facts.skin_error;
        d.caption = kSkinErrorCaption;
        return d;
    }
    d.action = StartupAction::Run;
    // Set only on the Run path, so a refused start never asks for the defaults.
    d.run_config_defaults = !facts.settings_written;
    return d;
}

} // namespace qvmain
