// The file and folder choosers in a real window under Xvfb: their buttons and titles read the language
// file's words (the built-in Korean without one), where the toolkit's stock choosers read "Cancel", "Open"
// and "Save" here; a name is saved under the filter's extension, an existing file is replaced only after
// "예", and only existing files are opened.
#include "common/settings.h"
#include "gui_support.h"
#include "modal_steps.h"
#include "platform/process.h"
#include "uikit/chooser.h"
#include "uikit/skin_draw.h"
#include "uikit/toolkit_texts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/dirctrl.h>
#include <wx/filectrl.h>
#include <wx/generic/filectrlg.h>
#include <wx/textctrl.h>

namespace fs = std::filesystem;

namespace {

const char kChooser[] = "chooser";
const char kBox[] = "dialog"; // the message box's window name

// A fresh folder under the test's temp folder.
std::string Folder(const std::string& name) {
    // Whatever an earlier run left is removed first, since a leftover file would change which
    // names exist and so what the chooser asks or refuses. The tests pass different names, so none
    // of them works in another's folder.
    const fs::path folder = fs::path(TempDir()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Types `name` into the chooser's file name box, as a person would.
void TypeName(wxDialog& chooser, const char* name) {
    // The text box is looked for inside the file control, so one elsewhere in the dialog is not
    // taken by mistake. SetValue replaces the proposed name rather than adding to it. A failed
    // ASSERT leaves just this helper, and the calling step carries on with its press.
    auto* files = FindUnder<wxGenericFileCtrl>(chooser);
    ASSERT_NE(files, nullptr);
    auto* text = FindUnder<wxTextCtrl>(*files);
    ASSERT_NE(text, nullptr);
    text->SetValue(wxString::FromUTF8(name));
}

// Every label the dialog's windows show, for the check that no stock English word is left.
std::vector<std::string> EnglishStockWords(wxDialog& dialog) {
    // A label counts when it is the whole word, with or without a leading ampersand: "Open" and
    // "&Open" are reported, "Open file" is not. The labels are returned rather than a flag, so a
    // failing test can print the first one.
    const char* stock[] = {"Cancel",        "Open", "Save", "OK",   "Show hidden files", "Home", "Up",
                           "New directory", "Name", "Size", "Type", "Modified"};
    std::vector<std::string> found;
    for (wxWindow* w : WindowsUnder(dialog)) {
        const std::string label = w->GetLabel().utf8_string();
        for (const char* word : stock)
            if (label == word || label == std::string("&") + word)
                found.push_back(label);
    }
    return found;
}

std::vector<std::string> Utf8(const std::vector<wxString>& paths) {
    std::vector<std::string> out;
    for (const wxString& p : paths)
        out.push_back(p.utf8_string());
    return out;
}

TEST(Chooser, SaveSpeaksKoreanAndAddsTheFiltersExtension) {
    const std::string folder = Folder("chooser-save");
    std::vector<std::string> labels, english;
    std::string title, okRead;
    // The steps press buttons through the ModalSteps object, which does not exist yet while its
    // script is being written. The lambda holds this variable by reference, so it has to be set
    // before ChooseFiles opens the dialog and runs the step.
    ModalSteps* self = nullptr;
    ModalSteps steps({{kChooser, [&](wxDialog& d) {
                           Pump(200);
                           labels = ButtonLabels(d);
                           english = EnglishStockWords(d);
                           title = d.GetTitle().utf8_string();
                           wxButton* ok = ButtonLabelled(d, "저장");
                           ASSERT_NE(ok, nullptr);
                           // Read back from the screen too: the label is what GTK drew, not only what was
                           // set.
                           okRead = ReadScreenText(wxRect(ok->GetScreenPosition(), ok->GetSize()),
                                                   TextInk::DarkOnLight, "chooser-save-ok");
                           std::printf("screenshot: %s\n",
                                       WriteImage("chooser-save.png",
                                                  ScreenRegion(wxRect(d.GetScreenPosition(), d.GetSize())))
                                           .c_str());
                           // The typed name has no extension and the filter's first entry is HTML
                           // with *.html, so the path returned must end in 보고서.html; the proposed
                           // Report.html is overwritten.
                           TypeName(d, "보고서");
                           self->Press(d, "저장");
                       }}});
    self = &steps;
    // The call returns after the dialog has closed, so what the step stored in the locals is
    // complete below. The title argument is left empty, which is why the expected title is the
    // chooser's own.
    const auto chosen =
        uikit::ChooseFiles(nullptr, wxString(), wxString::FromUTF8("HTML|*.html|모든파일(*.*)|*.*"),
                           uikit::FileChoice::Save, wxString::FromUTF8(folder), "Report.html");
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(labels, (std::vector<std::string>{"상위 폴더", "저장", "취소"}));
    EXPECT_TRUE(english.empty()) << english.front();
    EXPECT_EQ(title, "다른 이름으로 저장");
    // An empty reading is passed over: the drawn label is checked when the screen could be read,
    // and the test still stands on the label list when it could not.
    if (!okRead.empty()) {
        EXPECT_TRUE(ReadTextHolds(okRead, "저장")) << okRead;
    }
    EXPECT_EQ(Utf8(chosen), std::vector<std::string>{folder + "/보고서.html"});
}

TEST(Chooser, AnExistingFileIsReplacedOnlyAfterYes) {
    const std::string folder = Folder("chooser-replace");
    const std::string report = folder + "/Report.html";
    WriteFile(report, "earlier");
    // Both answers use the same file, and the second round depends on the first leaving it in
    // place: without Report.html there would be no question, and the step for the box would have
    // nothing to run in.
    for (const char* answer : {"아니요", "예"}) {
        std::vector<std::string> boxLabels;
        bool stillOpen = false;
        ModalSteps* self = nullptr;
        std::vector<ModalSteps::Step> script{{kChooser,
                                              [&](wxDialog& d) {
                                                  TypeName(d, "Report.html");
                                                  self->Press(d, "저장");
                                              }},
                                             {kBox, [&](wxDialog& d) {
                                                  boxLabels = ButtonLabels(d);
                                                  self->Press(d, answer);
                                              }}};
        // After "아니요" the chooser is still open and needs a third step to cancel it, or
        // ChooseFiles would not return. After "예" it has closed, so a third step would wait for a
        // dialog that does not come.
        if (std::string(answer) == "아니요")
            script.push_back({kChooser, [&](wxDialog& d) {
                                  stillOpen = true;
                                  self->Press(d, "취소");
                              }});
        ModalSteps steps(std::move(script));
        self = &steps;
        const auto chosen = uikit::ChooseFiles(nullptr, wxString(), "HTML|*.html", uikit::FileChoice::Save,
                                               wxString::FromUTF8(folder));
        EXPECT_TRUE(steps.Done()) << answer;
        EXPECT_EQ(boxLabels, (std::vector<std::string>{"아니요", "예"}));
        if (std::string(answer) == "아니요") {
            EXPECT_TRUE(stillOpen);
            EXPECT_TRUE(chosen.empty());
        } else {
            EXPECT_EQ(Utf8(chosen), std::vector<std::string>{report});
        }
    }
    // The chooser only chose: the file is the caller's to write.
    EXPECT_EQ(ReadFile(report), "earlier");
}

TEST(Chooser, OpenTakesOnlyExistingFilesAndCancelChoosesNothing) {
    const std::string folder = Folder("chooser-open");
    WriteFile(folder + "/a.txt", "a");
    WriteFile(folder + "/b.txt", "b");
    std::vector<std::string> labels;
    bool stillOpen = false;
    ModalSteps* self = nullptr;
    ModalSteps steps({{kChooser,
                       [&](wxDialog& d) {
                           labels = ButtonLabels(d);
                           // No file of this name was written, so the press must leave the chooser
                           // open. The second step has the same window name, and its running at
                           // all is the proof; an accepted name would have ended the call with
                           // stillOpen false.
                           TypeName(d, "없는 파일.txt");
                           self->Press(d, "열기");
                       }},
                      {kChooser, [&](wxDialog& d) {
                           stillOpen = true;
                           TypeName(d, "b.txt");
                           self->Press(d, "열기");
                       }}});
    self = &steps;
    const auto chosen = uikit::ChooseFiles(nullptr, wxString(), wxString(), uikit::FileChoice::Open,
                                           wxString::FromUTF8(folder));
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(labels, (std::vector<std::string>{"상위 폴더", "열기", "취소"}));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Utf8(chosen), std::vector<std::string>{folder + "/b.txt"});

    ModalSteps cancel({{kChooser, [&](wxDialog& d) { self->Press(d, "취소"); }}});
    self = &cancel;
    EXPECT_TRUE(uikit::ChooseFiles(nullptr, wxString(), wxString(), uikit::FileChoice::OpenMany,
                                   wxString::FromUTF8(folder))
                    .empty());
    EXPECT_TRUE(cancel.Done());
}

TEST(Chooser, FolderChooserGivesTheFolderShown) {
    const std::string folder = Folder("chooser-folder");
    std::vector<std::string> labels, english;
    std::string title;
    ModalSteps* self = nullptr;
    ModalSteps steps({{kChooser, [&](wxDialog& d) {
                           Pump(200);
                           labels = ButtonLabels(d);
                           english = EnglishStockWords(d);
                           title = d.GetTitle().utf8_string();
                           std::printf("screenshot: %s\n",
                                       WriteImage("chooser-folder.png",
                                                  ScreenRegion(wxRect(d.GetScreenPosition(), d.GetSize())))
                                           .c_str());
                           // Nothing is picked before the press, so the answer is the folder the
                           // chooser was opened on, compared without a trailing slash.
                           self->Press(d, "확인");
                       }}});
    self = &steps;
    const wxString chosen = uikit::ChooseFolder(nullptr, wxString(), wxString::FromUTF8(folder));
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(labels, (std::vector<std::string>{"취소", "확인"}));
    EXPECT_TRUE(english.empty()) << english.front();
    EXPECT_EQ(title, "폴더 선택");
    EXPECT_EQ(chosen.utf8_string(), folder);
}

// With a language file the words are the file's: the built Japanese file, read as the toolkit reads it.
TEST(Chooser, TheLanguageFileNamesTheButtons) {
    auto bin = qv::platform::process::program_folder();
    ASSERT_TRUE(bin);
    const std::string japanese = *bin + "/Lang/JP.INI";
    ASSERT_TRUE(fs::exists(japanese)) << japanese;
    // The lookup is shared by the whole process and takes the file's path by value, so it does not
    // depend on this test's locals.
    uikit::SetToolkitTextLookup(
        [japanese](const char* key) { return SkinText(common::LangText(japanese, key)); });
    std::vector<std::string> labels;
    std::string title;
    ModalSteps* self = nullptr;
    ModalSteps steps({{kChooser, [&](wxDialog& d) {
                           labels = ButtonLabels(d);
                           title = d.GetTitle().utf8_string();
                           self->Press(d, "キャンセル");
                       }}});
    self = &steps;
    EXPECT_TRUE(uikit::ChooseFiles(nullptr, wxString(), wxString(), uikit::FileChoice::Open).empty());
    // Later tests in this process expect the built-in Korean, so the lookup has to go once the
    // chooser has closed.
    uikit::SetToolkitTextLookup({});
    EXPECT_TRUE(steps.Done());
    // The expected labels stand in code point order: here キ comes before 上 and 開, so cancel is
    // first, while for the same three buttons in Korean 취소 is last.
    EXPECT_EQ(labels, (std::vector<std::string>{"キャンセル", "上のフォルダ", "開く"}));
    EXPECT_EQ(title, "ファイルを開く");
}

} // namespace
