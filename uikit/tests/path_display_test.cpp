// The path box's shortened text: which bytes stay, and that a Korean character is never cut in half.
#include "uikit/path_display.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// One call and its expected text, in code page 949 bytes; lengths are in bytes too, so a Korean
// character counts as two.
struct ShortenCase {
    const char* what;
    std::string full;
    int max_length;
    // Can be longer than max_length: the backslash before the name is not counted, and a long name
    // is kept whole.
    std::string shown;
};

// A text over the limit keeps limit minus name minus 2 bytes of its beginning, not below 0, then
// two dots, a backslash and the name. With limit 30 and a 26-byte name that is 2 bytes, "C:", and
// 31 bytes in all. With limit 16 and the 8-byte file.txt it is 6, which would end inside the
// second Korean character, so 5 are kept.
TEST(PathDisplay, ShortensToBeginningDotsAndName) {
    // 가 B0A1, 나 B3AA, 다 B4D9, 라 B6F3 in code page 949.
    const std::string korean_folder = "C:\\\xB0\xA1\xB3\xAA\xB4\xD9\xB6\xF3\\file.txt"; // 20 bytes
    const ShortenCase cases[] = {
        {"40 bytes, 26-byte name, limit 30: two bytes of the beginning",
         "C:\\Work\\Files\\quarantined_sample_012.exe", 30, "C:..\\quarantined_sample_012.exe"},
        {"name longer than the limit: dots and the whole name",
         "C:\\a\\this_file_name_is_longer_than_thirty.exe", 30,
         "..\\this_file_name_is_longer_than_thirty.exe"},
        {"exactly the limit: unchanged", "C:\\Work\\Files\\quarantined_sample_0.exe", 38,
         "C:\\Work\\Files\\quarantined_sample_0.exe"},
        {"shorter than the limit: unchanged", "C:\\a.exe", 30, "C:\\a.exe"},
        {"no backslash: the whole text is the name", "abcdefghijklmnopqrstuvwxyz0123456789", 30,
         "..\\abcdefghijklmnopqrstuvwxyz0123456789"},
        {"name plus two equals the limit: no beginning", "C:\\Work\\abcdefghijklmnopqrstuvwxyz", 28,
         "..\\abcdefghijklmnopqrstuvwxyz"},
        {"trailing backslash: an empty name", "C:\\Program Files\\Suite\\Quarantine\\", 10, "C:\\Progr..\\"},
        {"beginning ends after a whole Korean character", korean_folder, 15, "C:\\\xB0\xA1..\\file.txt"},
        {"beginning would split a Korean character: it is left out", korean_folder, 16,
         "C:\\\xB0\xA1..\\file.txt"},
        {"Korean file name kept whole", "C:\\Temp\\Folder\\\xB0\xA1\xB3\xAA.txt", 14,
         "C:\\T..\\\xB0\xA1\xB3\xAA.txt"},
        {"limit 0: dots and the name", "C:\\a\\b.exe", 0, "..\\b.exe"},
        {"negative limit read as 0", "C:\\a\\b.exe", -5, "..\\b.exe"},
        {"empty text", "", 30, ""},
    };
    for (const ShortenCase& c : cases)
        EXPECT_EQ(ShortenPathForDisplay(c.full, c.max_length), c.shown) << c.what;
}

} // namespace
