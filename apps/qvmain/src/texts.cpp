/*
 * Holds the program's built-in texts in one table, each beside its key in the language file, so a
 * text can be shown when the language file lacks it. The table is UTF-8, while callers get CP949
 * from BuiltInText and LangTextOr.
 */
#include "qvmain/texts.h"

#include "common/settings.h"
#include "platform/text.h"

namespace qvmain {

namespace {

struct Row {
    TextKey key;
    std::string_view language_key;
    std::string_view utf8;
};

// The first row also answers for a key that has no row, so its place matters. An empty language
// key marks a text that has no language file entry.
constexpr Row kRows[] = {
    {TextKey::AppTitle, "ID_APP_TITLE", "Tq.Sentry Second Edition 2007"},
    {TextKey::NotSupported, "ID_NOT_SUPPORT", "지원하지 않는 OS 이므로 실행할수 없습니다."},
    {TextKey::SkinError, "ID_ERROR_SKINXML",
     "스킨 파일(SKIN.XML)을 읽을 수 없어 프로그램을 시작하지 못했습니다."},
    {TextKey::MissingLanguageFile, "", "언어 파일이 없어 기본 문구로 실행합니다:"},
    {TextKey::ScanStopQuestion, "ID_ERROR_SCANING_STOP", "검사를 멈추고 이 화면을 떠나시겠습니까?"},
    {TextKey::ToolDuringScan, "ID_ASK_TOOL_DURING_SCAN",
     "검사가 진행 중입니다. 이 프로그램이 주 프로그램을 닫으면 검사 결과를 잃습니다. 그래도 "
     "실행하시겠습니까?"},
};

const Row& RowOf(TextKey key) {
    for (const Row& row : kRows)
        if (row.key == key)
            return row;
    return kRows[0];
}

} // namespace

std::string BuiltInText(TextKey key) {
    return qv::platform::text::cp949(RowOf(key).utf8);
}

std::string_view LanguageKeyOf(TextKey key) {
    return RowOf(key).language_key;
}

std::string LangTextOr(const std::string& languageFile, std::string_view key, TextKey fallback) {
    return common::LangText(languageFile, key, BuiltInText(fallback));
}

} // namespace qvmain
