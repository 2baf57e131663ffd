/*
 * Checks how the updater's texts are chosen: built-in defaults first, then a language file picked
 * by country code, then titles taken over from the suite's own language file. The texts are held
 * in code page 949 while the expected strings here are UTF-8, so Korean and Japanese texts pass
 * through Utf8 before they are compared. Tests that need a language file write it into a temporary
 * folder with WriteLanguageFile, which needs the iconv program on the host. The check of the
 * shipped files reads them from the build's output folder instead.
 */
#include "platform/text.h"
#include "qv_paths.h"
#include "temp_folder.h"
#include "updater/updater_texts.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using updater::CUpdaterTexts;
using updater::UpdaterText;

// A text that cannot be converted becomes a fixed marker, so the comparison fails with something
// readable instead of reading an empty optional.
std::string Utf8(const std::string& cp949) {
    return qv::platform::text::cp949_to_utf8(cp949).value_or("(not code page 949)");
}

// Writes a language file in code page 949 the way a translator's editor would hand it over: typed in UTF-8
// and converted by iconv.
std::string WriteLanguageFile(const qv_test::TempFolder& folder, const std::string& name,
                              const std::string& utf8) {
    const std::string source = folder.Write(name + ".utf8", utf8);
    const std::string target = (folder / name).string();
    // The quotes keep a path with spaces in one piece for the shell. EXPECT is used because ASSERT
    // returns without a value, which a function returning a string does not allow.
    EXPECT_EQ(std::system(("iconv -f UTF-8 -t CP949 '" + source + "' > '" + target + "'").c_str()), 0);
    return target;
}

TEST(UpdaterTexts, LanguageFileByCountryCode) {
    // 82 is not the only code that gives the Korean file: 1 and 0 give it too, while 81 and 86
    // both give the English one.
    const std::vector<std::pair<int, std::string>> cases{{82, "renovo_kr.ini"},
                                                         {81, "renovo_en.ini"},
                                                         {86, "renovo_en.ini"},
                                                         {1, "renovo_kr.ini"},
                                                         {0, "renovo_kr.ini"}};
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(updater::UpdaterLanguageFileName(code), name) << code;
        EXPECT_EQ(updater::GetUpdaterLanguagePath("/opt/qv", code), "/opt/qv/" + name);
        // A folder that already ends in a slash must not get a second one, so both spellings give
        // the same path.
        EXPECT_EQ(updater::GetUpdaterLanguagePath("/opt/qv/", code), "/opt/qv/" + name);
    }
}

TEST(UpdaterTexts, TableHoldsItsKeysInSlotOrderWithTheirDefaults) {
    // An entry's position is its slot number: MAIN_HWND is 0 and WHY_LIST_NOT_WRITTEN is 41. A
    // text added to the enum needs its row at the same place here, or the rows after it are
    // compared with the wrong slots.
    const std::vector<std::pair<std::string, std::string>> expected{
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
    };
    // Both counts are asserted before the loop, because it turns each index into a slot; with a
    // longer list it would ask for slots that do not exist.
    ASSERT_EQ(expected.size(), updater::kUpdaterTextCount);
    // Ties the count to the last enumerator (41 + 1 = 42), so a text added after it without
    // changing this line is noticed.
    ASSERT_EQ(static_cast<std::size_t>(UpdaterText::WHY_LIST_NOT_WRITTEN) + 1, updater::kUpdaterTextCount);
    CUpdaterTexts texts;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto slot = static_cast<UpdaterText>(i);
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(updater::UpdaterTextKey(slot), expected[i].first);
        EXPECT_EQ(Utf8(texts.Get(slot)), expected[i].second);
        // The size is in code page 949 bytes, where a Hangul syllable takes two, not in
        // characters.
        EXPECT_LE(texts.Get(slot).size(), updater::kMaxUpdaterText);
    }
}

TEST(UpdaterTexts, ALanguageFileReplacesEveryTextAndMissingKeysAreEmpty) {
    qv_test::TempFolder folder("qv-updater-texts");
    // With ".exe" the value is 104 bytes long, so the cut takes the extension as well as the last
    // R.
    const std::string longName(100, 'R');
    // 49 two-byte characters and one more: cut at 99 bytes, the last character would be split.
    std::string hangul;
    for (int i = 0; i < 50; ++i)
        hangul += "가";
    // Each line is a case of its own: a plain value, an empty one, two that are too long, and a
    // key that stands only under another section.
    const std::string file = WriteLanguageFile(folder, "renovo_en.ini",
                                               "[LANG]\r\n"
                                               "MAIN_HWND=Morva 2008\r\n"
                                               "MON_HWND=\r\n"
                                               "TASK_EXE=" +
                                                   longName +
                                                   ".exe\r\n"
                                                   "UPDATE_WAIT=" +
                                                   hangul +
                                                   "\r\n"
                                                   "BTN_CANCEL=닫기\r\n"
                                                   "[OTHER]\r\n"
                                                   "MAIN_EXE=elsewhere.exe\r\n");
    CUpdaterTexts texts;
    texts.Load(file);
    EXPECT_EQ(texts.Get(UpdaterText::MAIN_HWND), "Morva 2008");
    EXPECT_EQ(texts.Get(UpdaterText::MON_HWND), "") << "an empty value";
    EXPECT_EQ(texts.Get(UpdaterText::MAIN_EXE), "") << "a key of another section is missing here";
    EXPECT_EQ(texts.Get(UpdaterText::UPDATE_INFO), "") << "a missing key";
    // A file written for the first 29 texts: the reasons added since keep their built-in texts.
    EXPECT_EQ(texts.Get(UpdaterText::WHY_CUT_SHORT), updater::UpdaterTextDefault(UpdaterText::WHY_CUT_SHORT));
    // The file gives BTN_CANCEL this same word but has no BTN_CLOSE, so here it can only be the
    // built-in text.
    EXPECT_EQ(Utf8(texts.Get(UpdaterText::BTN_CLOSE)), "닫기");
    EXPECT_EQ(texts.Get(UpdaterText::TASK_EXE), std::string(99, 'R')) << "cut to 99 characters";
    // Fifty syllables are 100 bytes in code page 949. The 99th byte would be the first half of the
    // last one, so 49 remain, and each takes three bytes in the UTF-8 string compared here.
    EXPECT_EQ(Utf8(texts.Get(UpdaterText::UPDATE_WAIT)), hangul.substr(0, 49 * 3))
        << "cut before a split character";
    EXPECT_EQ(Utf8(texts.Get(UpdaterText::BTN_CANCEL)), "닫기");

    // Without the file the built-in texts come back, whatever was read before.
    texts.Load((folder / "renovo_kr.ini").string());
    // The first file had left this text empty, so its return shows that loading resets the slots
    // and does not merely fill in what a file holds.
    EXPECT_EQ(texts.Get(UpdaterText::MON_HWND), "Qvmon");
    EXPECT_EQ(Utf8(texts.Get(UpdaterText::BTN_CANCEL)), "취소");
}

// The language files the build ships: every slot given, none cut, and the window titles those the suite's
// programs hold (their titles in Lang/KR.INI), so that the updater finds the programs it must stop.
TEST(UpdaterTexts, TheShippedLanguageFilesGiveEveryTextAndTheSuitesTitles) {
    // The macro is a string literal that the compiler joins with the rest of the path, so the
    // build must have placed the language files there before this test runs.
    const std::string suite = QV_BIN_DIR "/Lang/KR.INI";
    for (const char* name : {"renovo_kr.ini", "renovo_en.ini"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(QV_BIN_DIR) + "/" + name;
        CUpdaterTexts texts;
        texts.LoadLanguageTexts(file);
        for (std::size_t i = 0; i < updater::kUpdaterTextCount; ++i) {
            const auto slot = static_cast<UpdaterText>(i);
            EXPECT_FALSE(texts.Get(slot).empty()) << updater::UpdaterTextKey(slot);
            // Strictly below the limit, because a text that reaches it cannot be told from one
            // that was cut to fit.
            EXPECT_LT(texts.Get(slot).size(), updater::kMaxUpdaterText)
                << updater::UpdaterTextKey(slot) << " is cut";
        }
        // The suite's titles go into a copy, so the updater's own stay unchanged for the
        // comparison below.
        CUpdaterTexts titles = texts;
        titles.TakeSuiteTitles(suite);
        EXPECT_EQ(texts.Get(UpdaterText::MAIN_HWND), titles.Get(UpdaterText::MAIN_HWND));
        EXPECT_EQ(texts.Get(UpdaterText::MON_HWND), titles.Get(UpdaterText::MON_HWND));
    }
}

TEST(UpdaterTexts, TheSuitesLanguageFileGivesTheTitlesItHolds) {
    qv_test::TempFolder folder("qv-updater-texts");
    // Covers a title that is given, one that is empty and one that is absent (nothing here is
    // meant for TASK_HWND). The suite uses its own key names: ID_APP_TITLE fills MAIN_HWND and
    // ID_TASK_EXE fills TASK_EXE.
    const std::string suite = WriteLanguageFile(folder, "JP.INI",
                                                "[LANG]\r\nID_APP_TITLE=Qv セキュリティ\r\n"
                                                "ID_QVMON_TITLE=\r\nID_TASK_EXE=Task.exe\r\n");
    CUpdaterTexts texts;
    texts.TakeSuiteTitles(suite);
    EXPECT_EQ(Utf8(texts.Get(UpdaterText::MAIN_HWND)), "Qv セキュリティ");
    // Unlike Load, where an empty value empties the text, an empty title here changes nothing.
    EXPECT_EQ(texts.Get(UpdaterText::MON_HWND), "Qvmon") << "an empty text keeps the updater's own";
    EXPECT_EQ(texts.Get(UpdaterText::TASK_HWND), "RuVevo");
    EXPECT_EQ(texts.Get(UpdaterText::TASK_EXE), "Task.exe");
    texts.TakeSuiteTitles((folder / "missing.INI").string());
    // A missing suite file leaves the titles taken earlier in place, whereas Load goes back to the
    // built-in texts when its file is missing.
    EXPECT_EQ(texts.Get(UpdaterText::TASK_EXE), "Task.exe");
}

} // namespace
