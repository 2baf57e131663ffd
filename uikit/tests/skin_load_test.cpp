/*
 * Loads skins from folders and checks what ends up in the manager's records, first with small
 * hand-written SKIN.XML files, then with the generated default and shaped skins. A test that wants
 * images hands LoadSkinBitmap to the manager, and one that wants a lint attaches a SkinReport
 * before LoadSkin, since the load fills it. The command line tools are run through the shell, and
 * their output is compared as text.
 */
#include "../../support/tests/temp_folder.h"
#include "qv_paths.h"
#include "uikit/skin_dump.h"
#include "uikit/skin_image.h"
#include "uikit/skin_manager.h"
#include "uikit/xml.h"
#include "xml_tree_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;

const std::string kSkins = std::string(QV_BIN_DIR) + "/SKIN";

// The tests' one temporary folder, its path as the text the skin calls take.
class TempFolder : public qv_test::TempFolder {
public:
    TempFolder() : qv_test::TempFolder("qv-skin") {}
    // Hides the base's path(), whose result is a path object, so that callers can join the folder
    // with plain strings.
    std::string path() const { return qv_test::TempFolder::path().string(); }
};

TEST(SkinLoad, FailsForMissingFolderFileOrEmptyRoot) {
    TempFolder dir;
    struct Row {
        const char* what;
        const char* xml; // nullptr: no SKIN.XML at all
        // What LoadSkin returns: 0 for success, 1 for failure.
        int result;
    } rows[] = {
        {"no SKIN.XML", nullptr, 1},
        {"no start tag", "just text", 1},
        {"an empty root", "<SKIN></SKIN>", 1},
        {"a self-closed root", "<?xml version=\"1.0\"?><SKIN/>", 1},
        {"a root with only text", "<SKIN>text</SKIN>", 1},
        {"one child", "<SKIN><B ID=\"IDC_BTN_HOME\" X=\"5\"/></SKIN>", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing a file that is not there is no error, so the first pass gets through as well,
        // and no row sees the file of the row before.
        stdfs::remove(dir.path() + "/SKIN.XML");
        if (row.xml)
            dir.Write("SKIN.XML", row.xml);
        // A new manager for each row, so an x of 5 must come from this row's file and a failed
        // load shows the untouched 0.
        CSkinManager skin;
        EXPECT_EQ(skin.LoadSkin(dir.path()), row.result);
        EXPECT_EQ(skin.Button(SkinButtonKey::IDC_BTN_HOME).x, row.result == 0 ? 5 : 0);
    }
    CSkinManager skin;
    EXPECT_EQ(skin.LoadSkin(dir.path() + "/missing"), 1);
    EXPECT_EQ(skin.LoadSkin(""), 1);
    // The content is valid this time, so the failure that follows is due to the path naming a
    // file.
    dir.Write("SKIN.XML", "<SKIN><B ID=\"IDC_BTN_HOME\"/></SKIN>");
    EXPECT_EQ(skin.LoadSkin(dir.path() + "/SKIN.XML"), 1); // a file, not a folder
    EXPECT_EQ(skin.LoadSkin(dir.path() + "/"), 0);
    EXPECT_EQ(skin.GetSkinDir(), dir.path() + "/");
}

TEST(SkinLoad, ReadsUtf8AndFallsBackToCp949) {
    TempFolder dir;
    const std::string cp949 = "\xC7\xD1\xB1\xDB";        // 한글
    const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80"; // 한글
    auto file = [](const std::string& text) {
        return "<SKIN><B ID=\"IDC_BTN_HOME\" Text=\"" + text + "\"/></SKIN>";
    };
    for (const std::string& bytes : {file(utf8), file(cp949), "\xEF\xBB\xBF" + file(utf8)}) {
        dir.Write("SKIN.XML", bytes);
        CSkinManager skin;
        ASSERT_EQ(skin.LoadSkin(dir.path()), 0);
        // The text is held in code page 949 whatever the file used: the 6 UTF-8 bytes become the
        // same 4 bytes, and a byte order mark in front changes nothing.
        EXPECT_EQ(std::string(skin.Button(SkinButtonKey::IDC_BTN_HOME).text), cp949);
    }
}

TEST(SkinLoad, ImagesLoadOrStayEmpty) {
    TempFolder dir;
    // The shell prints ok only when the copy worked, so the output doubles as the success check.
    ASSERT_EQ(RunShell("cp " + kSkins + "/default/band.bmp " + dir.path() + "/band.bmp && echo ok"), "ok\n");
    // Starts with the BMP signature but has no usable header, so the file exists and still gives
    // no image.
    dir.Write("broken.bmp", "BM not really");
    dir.Write("SKIN.XML", R"(<SKIN>
        <D ID="IDD_BK_TOP" Image="band.bmp" Height="90"/>
        <D ID="IDD_TQ_MAIN_DIALOG" Image="missing.bmp"/>
        <D ID="IDD_TQ_REPORT_DIALOG" Image="broken.bmp"/>
        <D ID="IDD_TQ_SCREEN_DIALOG" Image="band.bmp"/>
        <D ID="IDD_TQ_SCREEN_DIALOG" Image="missing.bmp"/>
    </SKIN>)");
    CSkinManager skin(LoadSkinBitmap);
    SkinReport report;
    skin.SetReport(&report);
    ASSERT_EQ(skin.LoadSkin(dir.path()), 0);
    const SkinImageRecord& band = skin.MainWindow().band;
    ASSERT_NE(band.bitmap, nullptr);
    EXPECT_EQ(band.info.width, 16);
    EXPECT_EQ(band.info.height, 90);
    EXPECT_EQ(band.info.bitsPixel, 32);
    EXPECT_EQ(band.info.widthBytes, 64);
    // Points into the bitmap's own pixels, so it is valid no longer than they are.
    EXPECT_EQ(band.info.bits, band.bitmap->pixels.data());
    // Three ways to end up empty: no such file, a file that does not decode, and a good image
    // followed by a missing one under the same ID, where the later element wins and the earlier
    // image is gone.
    for (SkinPageKey key : {SkinPageKey::IDD_TQ_MAIN_DIALOG, SkinPageKey::IDD_TQ_REPORT_DIALOG,
                            SkinPageKey::IDD_TQ_SCREEN_DIALOG}) {
        EXPECT_EQ(skin.Page(key).image.bitmap, nullptr);
        EXPECT_EQ(skin.Page(key).image.info.width, 0);
    }
    std::string lint;
    for (const auto& line : LintSkin(report))
        lint += line + "\n";
    EXPECT_NE(lint.find("IDD_TQ_MAIN_DIALOG Image: the image \"missing.bmp\" does not load"),
              std::string::npos);
    EXPECT_NE(lint.find("IDD_TQ_REPORT_DIALOG Image: the image \"broken.bmp\" does not load"),
              std::string::npos);
}

TEST(GeneratedSkins, LoadWithEveryKeyAndEveryImage) {
    for (const char* name : {"default", "shaped"}) {
        SCOPED_TRACE(name);
        CSkinManager skin(LoadSkinBitmap);
        SkinReport report;
        skin.SetReport(&report);
        ASSERT_EQ(skin.LoadSkin(kSkins + "/" + name), 0);
        // The message is evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(LintSkin(report).empty()) << LintSkin(report).front();
        const SkinMainWindowRecord& main = skin.MainWindow();
        EXPECT_EQ(main.defaultWidth, 800);
        ASSERT_NE(main.frame.bitmap, nullptr);
        ASSERT_NE(main.band.bitmap, nullptr);
        // The first pixel, its three leading bytes passed to SkinRgb in order; in the shaped skin
        // it carries the transparent colour.
        const uint8_t* corner = main.frame.bitmap->pixels.data();
        if (std::string(name) == "shaped") {
            EXPECT_EQ(main.title, 0);
            EXPECT_EQ(main.transparentColor, SkinRgb(255, 0, 255));
            EXPECT_EQ(SkinRgb(corner[0], corner[1], corner[2]), main.transparentColor);
        } else {
            EXPECT_EQ(main.title, 1);
            EXPECT_NE(SkinRgb(corner[0], corner[1], corner[2]), SkinRgb(255, 0, 255));
        }
        // Every image path a control record names exists.
        for (int i = 0; i < static_cast<int>(SkinButtonKey::Count); ++i) {
            // The cast relies on the button keys running from 0 up to Count without gaps.
            const SkinButtonRecord& b = skin.Button(static_cast<SkinButtonKey>(i));
            EXPECT_TRUE(stdfs::exists(SkinPathToHost(b.imagePath))) << b.imagePath;
            EXPECT_GT(b.btnCount, 0);
        }
        EXPECT_STREQ(skin.ResultList(SkinResultListKey::IDC_LT_VACCINE_SCAN).columns[4],
                     "\xBB\xF3\xC5\xC2"); // 상태
    }
}

TEST(GeneratedSkins, AreWellFormedAndReadAsPythonReadsThem) {
    for (const char* name : {"default", "shaped"}) {
        SCOPED_TRACE(name);
        std::string file = kSkins + "/" + name + "/SKIN.XML";
        // Error output is merged in, so a mere warning from xmllint already breaks the comparison.
        EXPECT_EQ(RunShell("xmllint --noout " + file + " 2>&1 && echo ok"), "ok\n");
        std::ifstream in(file, std::ios::binary);
        CXML root;
        ASSERT_TRUE(root.Parse(in, ""));
        // The added newline matches the one that ends the Python side's text.
        EXPECT_EQ(TreeText(root) + "\n", PythonTreeText(" " + file));
    }
}

TEST(GeneratedSkins, AreTheSameBytesOnEveryRun) {
    TempFolder a, b;
    std::string skingen = std::string(QV_BIN_DIR) + "/skingen";
    ASSERT_EQ(RunShell(skingen + " " + a.path() + " && " + skingen + " " + b.path() + " && echo ok"), "ok\n");
    // Relative paths and a sorted list keep the folder's name and the file system's own order out
    // of the sums.
    std::string sums_a = RunShell("cd " + a.path() + " && find . -type f | sort | xargs sha256sum");
    std::string sums_b = RunShell("cd " + b.path() + " && find . -type f | sort | xargs sha256sum");
    // Two failed commands would give equal, empty texts and pass the comparison below.
    EXPECT_FALSE(sums_a.empty());
    EXPECT_EQ(sums_a, sums_b);
    // The build's own skins are the same bytes too.
    EXPECT_EQ(sums_a, RunShell("cd " + kSkins + " && find . -type f | sort | xargs sha256sum"));
    EXPECT_NE(sums_a.find("./default/SKIN.XML"), std::string::npos);
    EXPECT_NE(sums_a.find("./shaped/frame.bmp"), std::string::npos);
}

TEST(GeneratedSkins, SkinToolDumpsAndLints) {
    std::string tool = std::string(QV_BIN_DIR) + "/skintool";
    std::string dump = RunShell(tool + " dump " + kSkins + "/default");
    // One line a key: 6 fonts, 18 dialogs, 95 controls.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 119);
    EXPECT_NE(dump.find("IDC_BTN_HOME button pos=354,8 align=1 frames=4"), std::string::npos) << dump;
    // The shell prints the exit status after the tool's own output: 0 when there is nothing to
    // report, 1 when the lint finds something or the folder holds no skin, 2 for a call without
    // arguments.
    EXPECT_EQ(RunShell(tool + " lint " + kSkins + "/shaped; echo $?"),
              "skintool: " + kSkins + "/shaped: nothing to report\n0\n");
    TempFolder empty;
    EXPECT_EQ(RunShell(tool + " lint " + empty.path() + " 2>/dev/null; echo $?"), "1\n");
    EXPECT_EQ(RunShell(tool + " 2>/dev/null; echo $?"), "2\n");
    EXPECT_EQ(RunShell(tool + " --help | head -c 15; echo \" $?\""), "usage: skintool 0\n");
    // The images the buttons, labels and list headers load later count too.
    TempFolder bare;
    // Both spellings go, since file names are case-sensitive here. SKIN.XML stays, so the skin
    // still loads and the lint gets as far as naming the lost images.
    RunShell("cp -r " + kSkins + "/shaped/. " + bare.path() + " && rm -f " + bare.path() + "/*.bmp " +
             bare.path() + "/*.BMP");
    const std::string lint = RunShell(tool + " lint " + bare.path() + "; echo $?");
    EXPECT_NE(lint.find("HeaderImage: the image"), std::string::npos) << lint;
    EXPECT_NE(lint.find("IDC_BTN_HOME Image: the image"), std::string::npos) << lint;
    EXPECT_TRUE(lint.ends_with("\n1\n")) << lint;
}

} // namespace
