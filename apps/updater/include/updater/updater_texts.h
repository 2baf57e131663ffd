#pragma once

// The updater's text table: its 42 texts (window titles and executables of the programs it stops, its own
// names, status lines and captions), read from its own language file, section "LANG", or built in.
//
//     updater::CUpdaterTexts texts;
//     texts.Load(updater::GetUpdaterLanguagePath(programFolder, countryCode));
//     ipc::window_exists(texts.Get(updater::UpdaterText::MON_HWND));
//
// Texts are code page 949, at most 99 characters; the built-in defaults are the Korean ones.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

// The slots of the table, in order; each is named by its key in the language file.
enum class UpdaterText : int {
    MAIN_HWND,
    MAIN_EXE,
    MON_HWND,
    MON_EXE,
    TASK_HWND,
    TASK_EXE,
    UPDATE_HWND,
    UPDATE_EXE,
    UPDATE_INFO,
    UPDATE_WAIT,
    TRANSMISSION_FILE,
    ALL_FILE,
    SERVER_CHECK,
    PACK_DOWNLOADING,
    DB_DOWNLOADING,
    ENGINE_DOWNLOADING,
    ADD_DOWNLOADING,
    SELF_DOWNLOADING,
    EXTERN_DOWNLOADING,
    ALL_DOWNLOADING,
    FAIL_DOWNLOAD,
    OK_DOWNLOADING,
    OK_DOWNLOAD,
    LAST_VERSION,
    INTERNET_CHECK,
    FAIL_SERVER_INFO,
    FAIL_CLIENT_UPDATE_INFO,
    BTN_UPDATE,
    BTN_CANCEL,
    // Added to the first table of 29: a language file written for that table lacks them, and each then
    // keeps its built-in text (an empty reason or button would tell the user nothing).
    FAIL_INSTALL,
    BTN_CLOSE,
    WHY_REFUSED_LIST,
    WHY_HTTP_STATUS,
    WHY_TIMED_OUT,
    WHY_CUT_SHORT,
    WHY_TOO_LARGE,
    WHY_UNREACHABLE,
    WHY_DOWNLOAD,
    WHY_MISMATCH,
    WHY_READ_ONLY,
    WHY_CANNOT_WRITE,
    WHY_LIST_NOT_WRITTEN,
};
inline constexpr std::size_t kUpdaterTextCount = 42;
// The first slot added to the first table (see above).
inline constexpr UpdaterText kFirstAddedText = UpdaterText::FAIL_INSTALL;
inline constexpr std::size_t kMaxUpdaterText = 99;
inline constexpr std::string_view kLanguageSection = "LANG";

// The key of a slot in the language file ("MAIN_HWND").
std::string_view UpdaterTextKey(UpdaterText slot);
// The built-in text of a slot, code page 949.
const std::string& UpdaterTextDefault(UpdaterText slot);

// The language file's name for a country code: "renovo_en.ini" for 81 and 86, "renovo_kr.ini" for 82 and
// every other code.
std::string_view UpdaterLanguageFileName(int countryCode);
// That file in the program folder (a host path).
std::string GetUpdaterLanguagePath(const std::string& programFolder, int countryCode);

class CUpdaterTexts {
public:
    CUpdaterTexts() { SetDefaultTexts(); }

    // The built-in texts in every slot.
    void SetDefaultTexts();
    // Every slot from the file's section "LANG": a missing key gives an empty text (an empty window title
    // then keeps its program from being stopped), except the added slots, which keep their built-in text;
    // a longer text is cut to 99 characters, never inside a double-byte character.
    void LoadLanguageTexts(const std::string& languageFile);
    // The built-in texts when the file does not exist, else the file's.
    void Load(const std::string& languageFile);

    // The window titles of the main program and the monitor, and the task program's title and executable,
    // from the suite's language file (ID_APP_TITLE, ID_QVMON_TITLE, ID_TASK_TITLE, ID_TASK_EXE) where it
    // gives them: the titles the programs really hold, in every language, which the updater's own copies
    // could not all match. A key the file lacks keeps the updater's text.
    void TakeSuiteTitles(const std::string& suiteLanguageFile);

    const std::string& Get(UpdaterText slot) const { return m_texts[static_cast<std::size_t>(slot)]; }
    void Set(UpdaterText slot, std::string text) {
        m_texts[static_cast<std::size_t>(slot)] = std::move(text);
    }

private:
    std::array<std::string, kUpdaterTextCount> m_texts;
};

} // namespace updater
