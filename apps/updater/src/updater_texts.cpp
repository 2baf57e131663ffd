/*
 * Keeps the updater's texts (window titles, program file names, messages and button labels) in
 * slots numbered by UpdaterText. One table gives each slot its ini key and its built-in text. Load
 * fills all slots from the language file, or from the built-in texts when that file isn't there.
 * TakeSuiteTitles then lays the suite's own titles over a few slots, so it has to run after Load,
 * which overwrites them all.
 */
#include "updater/updater_texts.h"

#include "platform/ini.h"
#include "platform/text.h"

#include <filesystem>
#include <system_error>

namespace updater {

namespace {

struct TextSlot {
    std::string_view key;
    std::string_view defaultUtf8; // written here in UTF-8, held in code page 949
};

// The slot number is the index into this table, so the rows must stand in the order of
// UpdaterText. Two swapped rows still compile, but each slot then reads the other's key and text.
constexpr std::array<TextSlot, kUpdaterTextCount> kSlots{{
    {"MAIN_HWND", "Morva 2007"},
    {"MAIN_EXE", "QvMain.exe"},
    {"MON_HWND", "Qvmon"},
    {"MON_EXE", "Qvmon.exe"},
    {"TASK_HWND", "RuVevo"},
    {"TASK_EXE", "RuVevo.exe"},
    {"UPDATE_HWND", "Renovo 프로그램 2.0"},
    {"UPDATE_EXE", "Renovo.exe"},
    {"UPDATE_INFO", "renovo.rvx"},
    {"UPDATE_WAIT", "업데이트 대기중..."},
    {"TRANSMISSION_FILE", "전송파일"},
    {"ALL_FILE", "전체파일"},
    {"SERVER_CHECK", "업데이트 서버정보 확인중..."},
    {"PACK_DOWNLOADING", "구성파일 다운로드 중..."},
    {"DB_DOWNLOADING", "데이타베이스 다운로드 중..."},
    {"ENGINE_DOWNLOADING", "엔진 다운로드 중..."},
    {"ADD_DOWNLOADING", "추가 구성요소 다운로드 중..."},
    {"SELF_DOWNLOADING", "자동업데이트 패치 다운로드 중..."},
    {"EXTERN_DOWNLOADING", "외부 구성요소 다운로드 중..."},
    {"ALL_DOWNLOADING", "전체 구성요소를 다운로드 중..."},
    {"FAIL_DOWNLOAD", "다운로드 실패"},
    {"OK_DOWNLOADING", "업데이트가 완료중입니다..."},
    {"OK_DOWNLOAD", "업데이트가 완료되었습니다."},
    {"LAST_VERSION", "이미 최신 버전이 설치되어있습니다."},
    {"INTERNET_CHECK", "인터넷 연결상태를 확인하여 주십시요."},
    {"FAIL_SERVER_INFO", "업데이트 서버정보를 초기화 할수 없습니다."},
    {"FAIL_CLIENT_UPDATE_INFO", "업데이트 서버정보를 찾을수 없습니다."},
    {"BTN_UPDATE", "업데이트"},
    {"BTN_CANCEL", "취소"},
    {"FAIL_INSTALL", "설치하지 못했습니다. 설치된 파일은 그대로입니다."},
    {"BTN_CLOSE", "닫기"},
    {"WHY_REFUSED_LIST", "허용되지 않는 설치 위치나 이름입니다."},
    {"WHY_HTTP_STATUS", "서버가 파일을 주지 않았습니다."},
    {"WHY_TIMED_OUT", "서버가 제때 응답하지 않았습니다."},
    {"WHY_CUT_SHORT", "연결이 끊겨 다 받지 못했습니다."},
    {"WHY_TOO_LARGE", "허용된 크기보다 큰 파일입니다."},
    {"WHY_UNREACHABLE", "서버나 파일을 찾을 수 없습니다."},
    {"WHY_DOWNLOAD", "받는 중에 오류가 났습니다."},
    {"WHY_MISMATCH", "크기나 MD5가 목록과 다릅니다."},
    {"WHY_READ_ONLY", "읽기 전용이라 바꿀 수 없습니다."},
    {"WHY_CANNOT_WRITE", "설치할 곳에 쓸 수 없습니다."},
    {"WHY_LIST_NOT_WRITTEN", "업데이트 정보를 쓰지 못했습니다."},
}};

// The conversion runs once, on the first call, and the array lives until the program ends, so the
// references UpdaterTextDefault hands out stay valid.
const std::array<std::string, kUpdaterTextCount>& Defaults() {
    static const std::array<std::string, kUpdaterTextCount> defaults = [] {
        std::array<std::string, kUpdaterTextCount> texts;
        for (std::size_t i = 0; i < kUpdaterTextCount; ++i)
            texts[i] = qv::platform::text::cp949(kSlots[i].defaultUtf8);
        return texts;
    }();
    return defaults;
}

} // namespace

std::string_view UpdaterTextKey(UpdaterText slot) {
    return kSlots[static_cast<std::size_t>(slot)].key;
}

const std::string& UpdaterTextDefault(UpdaterText slot) {
    return Defaults()[static_cast<std::size_t>(slot)];
}

// A code other than these two, an unknown one included, takes renovo_kr.ini.
std::string_view UpdaterLanguageFileName(int countryCode) {
    return countryCode == 81 || countryCode == 86 ? "renovo_en.ini" : "renovo_kr.ini";
}

// "/opt/qv" and code 82 give "/opt/qv/renovo_kr.ini". An empty folder gets no slash, which keeps
// the name relative instead of pointing at the root.
std::string GetUpdaterLanguagePath(const std::string& programFolder, int countryCode) {
    std::string path = programFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + std::string(UpdaterLanguageFileName(countryCode));
}

void CUpdaterTexts::SetDefaultTexts() {
    m_texts = Defaults();
}

void CUpdaterTexts::LoadLanguageTexts(const std::string& languageFile) {
    for (std::size_t i = 0; i < kUpdaterTextCount; ++i) {
        // Slots from kFirstAddedText on fall back to their built-in text when the language file
        // has no entry for them; earlier slots become empty instead.
        const bool added = i >= static_cast<std::size_t>(kFirstAddedText);
        m_texts[i] = qv::platform::ini::get_string(
            languageFile, kLanguageSection, kSlots[i].key,
            added ? UpdaterTextDefault(static_cast<UpdaterText>(i)) : "", kMaxUpdaterText + 1);
    }
}

void CUpdaterTexts::Load(const std::string& languageFile) {
    std::error_code ec;
    // With the error_code the check doesn't throw: a path that can't be examined counts as missing
    // and gives the built-in texts.
    if (!std::filesystem::exists(languageFile, ec))
        SetDefaultTexts();
    else
        LoadLanguageTexts(languageFile);
}

void CUpdaterTexts::TakeSuiteTitles(const std::string& suiteLanguageFile) {
    static constexpr std::pair<UpdaterText, std::string_view> kSuiteKeys[] = {
        {UpdaterText::MAIN_HWND, "ID_APP_TITLE"},
        {UpdaterText::MON_HWND, "ID_QVMON_TITLE"},
        {UpdaterText::TASK_HWND, "ID_TASK_TITLE"},
        {UpdaterText::TASK_EXE, "ID_TASK_EXE"},
    };
    for (const auto& [slot, key] : kSuiteKeys) {
        std::string text =
            qv::platform::ini::get_string(suiteLanguageFile, kLanguageSection, key, "", kMaxUpdaterText + 1);
        // A title missing from the suite's file leaves the slot's present text in place.
        if (!text.empty())
            Set(slot, std::move(text));
    }
}

} // namespace updater
