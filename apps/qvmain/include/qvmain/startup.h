#pragma once

// QvMain's start-up decision, without a window: whether this copy runs, which Windows the target is, the
// skin, and whether the settings tool must write the default settings first.
//
//     StartupFacts facts;                          // gathered by the program
//     facts.other_copy_runs = !mutex;
//     StartupDecision d = qvmain::DecideStartup(facts);
//     if (d.action == StartupAction::Run) ...       // else show d.message (unless it is empty) and end

#include "platform/windows_version.h"

#include <optional>
#include <string>

namespace qvmain {

// The name of the named mutex that keeps one copy running.
inline constexpr const char* kMutexName = "Tq.Sentry Second Edition 2007";
// The caption of the skin message, fixed because it can appear before any language text is known.
inline constexpr const char* kSkinErrorCaption = "Tq.Sentry Second Edition 2007";

// True for the Windows versions the main program runs on: 98 Second Edition, Me, 2000, XP and the 32-bit
// editions of NT 5.2. NT 4 and older, NT 5.2 on AMD64, NT 6 and later, Windows 95, the first Windows 98 and
// an unknown version are refused.
bool IsSupportedWindows(const std::optional<qv::platform::windows_version::WindowsVersion>& version);

struct StartupFacts {
    bool other_copy_runs = false;
    std::optional<qv::platform::windows_version::WindowsVersion> version; // nothing: the target names none
    bool skin_loaded = false;
    bool settings_written = false; // HKCU\Software\MORVA START_PAGE_USE could be read
    // Texts of the language file ("" when missing) and whether the file is there.
    std::string language_file;
    bool language_file_present = true;
    std::string app_title;     // ID_APP_TITLE
    std::string not_supported; // ID_NOT_SUPPORT
    std::string skin_error;    // ID_ERROR_SKINXML
};

enum class StartupAction {
    QuitSilently, // another copy runs: end without a word, leave it alone
    RefuseWindows,
    RefuseSkin,
    Run,
};

struct StartupDecision {
    StartupAction action = StartupAction::Run;
    // The message box of a refusal (code page 949), exclamation icon for Windows, information for the skin.
    std::string message;
    std::string caption;
    // Start the settings tool with "/default", hidden, before the main window.
    bool run_config_defaults = false;
    // When the language file is missing: says which file, in Korean (shown once, the program runs on with
    // built-in texts where it has them).
    std::string language_notice;
};

StartupDecision DecideStartup(const StartupFacts& facts);

} // namespace qvmain
