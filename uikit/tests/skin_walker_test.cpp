#include "qv_paths.h"
#include "uikit/skin_dump.h"
#include "uikit/skin_font.h"
#include "uikit/skin_manager.h"
#include "uikit/xml.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Walks a fixture as LoadSkin would read its bytes and dumps what it changed.
std::string Walk(const std::string& xml, SkinReport* report = nullptr) {
    std::istringstream in(SkinTextFromFileBytes(xml));
    CXML root;
    EXPECT_TRUE(root.Parse(in, ""));
    CSkinManager skin;
    skin.SetSkinDir("/skin/");
    skin.SetReport(report);
    skin.ParseSkin(root);
    return DumpSkin(skin, DumpMode::Changed);
}

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One fixture per rule family: walker-NAME.xml walked and dumped must equal walker-NAME.dump.
TEST(SkinWalker, RuleFamilies) {
    for (const char* family : {"values", "anchors", "colors", "fonts", "duplicates", "nesting", "unknown"}) {
        SCOPED_TRACE(family);
        std::string xml = ReadFixture(std::string("walker-") + family + ".xml");
        std::string expected = ReadFixture(std::string("walker-") + family + ".dump");
        ASSERT_FALSE(xml.empty());
        std::string dump = Walk(xml);
        EXPECT_EQ(dump, expected) << "actual dump:\n" << dump;
    }
}

TEST(SkinWalker, NotesCutTextsAndRefusedPaths) {
    SkinReport report;
    std::string long_name(300, 'a');
    // 15 two-byte characters and one more: the button's 32-byte caption holds 15 of them whole.
    std::string caption;
    for (int i = 0; i < 16; ++i)
        caption += "\xC7\xD1";
    std::string dump = Walk("<S><B ID=\"IDC_BTN_HOME\" Text=\"" + caption + "x\" Image=\"" + long_name +
                                "\"/><C ID=\"IDC_BTN_ABOUT_OK\" Text=\"0123456789012345678901\"/></S>",
                            &report);
    std::string expected_caption;
    for (int i = 0; i < 15; ++i)
        expected_caption += "\xED\x95\x9C"; // 한, in the UTF-8 of the dump
    EXPECT_NE(dump.find("text=\"" + expected_caption + "\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("image=\"\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"0123456789012345678\""), std::string::npos) << dump;
    auto lint = LintSkin(report);
    std::string all;
    for (const auto& line : lint)
        all += line + "\n";
    EXPECT_NE(all.find("missing: TITLE_FONT_1\n"), std::string::npos);
    EXPECT_EQ(all.find("missing: IDC_BTN_HOME\n"), std::string::npos);
    EXPECT_NE(all.find("IDC_BTN_HOME Text: "), std::string::npos) << all;
    EXPECT_NE(all.find("IDC_BTN_HOME Image: the path of"), std::string::npos) << all;
    EXPECT_NE(all.find("IDC_BTN_ABOUT_OK Text: \"0123456789012345678901\" is cut to 19 bytes"),
              std::string::npos)
        << all;
}

TEST(SkinWalker, ListsAndPaths) {
    EXPECT_EQ(SkinFrameWidth(400, 4), 100);
    EXPECT_EQ(SkinFrameWidth(400, 0), 400); // BtnCount 0 is read as 0 and drawn as one frame
    EXPECT_EQ(SkinFrameWidth(400, -2), 400);
    EXPECT_EQ(SplitSkinList("10,,20").size(), 2u);
    EXPECT_EQ(SplitSkinList(",,").size(), 0u);
    EXPECT_EQ(SplitSkinList("1, ,2").size(), 3u);

    EXPECT_EQ(SkinPathToHost("/skin/a\\b.bmp"), "/skin/a/b.bmp");
    EXPECT_EQ(SkinPathToHost("/skin/\xC7\xD1.bmp"), "/skin/\xED\x95\x9C.bmp");
}

TEST(SkinFonts, MissingFacesFallBackToNanum) {
    auto installed = [](std::string_view face) {
        return face == "NanumGothic" || face == "NanumMyeongjo" || face == "DejaVu Sans";
    };
    struct Row {
        std::string face, chosen;
    } rows[] = {
        {"", "NanumGothic"},                           // the default face, 굴림
        {"\xEA\xB5\xB4\xEB\xA6\xBC", "NanumGothic"},   // 굴림
        {"Gulim", "NanumGothic"},                      // by its English name, any case
        {"\xEB\xB0\x94\xED\x83\x95", "NanumMyeongjo"}, // 바탕: serif
        {"GungSuh", "NanumMyeongjo"},                  //
        {"DejaVu Sans", "DejaVu Sans"},                // installed: kept
        {"Tahoma", "NanumGothic"},                     // any other missing face
        {"GulimChe", "GulimChe"},                      // its stand-in is missing too: left to the system
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.face);
        EXPECT_EQ(ChooseFontFace(row.face, installed), row.chosen);
    }
}

} // namespace
