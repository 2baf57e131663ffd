// uikitdemo: shows every skinned control of the toolkit with a generated skin.
//
//     uikitdemo [default|shaped|SKIN_FOLDER] [--tab N] [--screenshot-after MS]
//
// The window is the main window of the skin (its frame buttons, band, frame and, for "shaped", its outline);
// the tabs hold the labels and buttons, the result list (rows added by a worker thread), the plain and detail
// lists, the information list, the options tree and the folder tree over the Wine prefix ($WINEPREFIX or
// ~/.wine). --tab opens tab N (from 0); with --screenshot-after the program closes itself after that many
// milliseconds.
#include "platform/target.h"
#include "platform/text.h"
#include "uikit/info_list.h"
#include "uikit/main_window.h"
#include "uikit/result_list.h"
#include "uikit/skin_button.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_list.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/tab_ctrl.h"
#include "uikit/tree_controls.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/timer.h>

namespace {

// The demo's Korean texts are code page 949, the suite's inner text.
using qv::platform::text::cp949;

// The page is white with the skin's image for this key laid over it, and the four gaps are handed
// on in the record's own order. The raw pointer is not for the caller to delete: the panel is a
// child of parent, and wxWidgets destroys children with their parent.
CSkinPanel* MakePage(wxWindow* parent, const CSkinManager& skin, SkinPageKey key) {
    auto* page = new CSkinPanel(parent);
    const SkinImageRecord& image = skin.Page(key).image;
    page->SetSkinColour(SkinRgb(255, 255, 255));
    page->SetSkinImage(image.bitmap,
                       {image.imageGaps[0], image.imageGaps[1], image.imageGaps[2], image.imageGaps[3]});
    return page;
}

CSkinStatic* MakeLabel(wxWindow* parent, const CSkinManager& skin, SkinLabelKey key, wxPoint at,
                       wxSize size) {
    const SkinLabelRecord& r = skin.Label(key);
    auto* label = new CSkinStatic(parent, wxID_ANY, at, size);
    label->SetBkBitmap(r.imagePath, r.imageGaps[0], r.imageGaps[1], r.imageGaps[2], r.imageGaps[3]);
    label->SetFontText(r.text, r.face, r.fontColor, r.bkColor, r.textX, r.textY, r.fontSize, r.fontBold);
    // The value text is optional. A record whose text starts with NUL has none, and the label then
    // keeps only its main text.
    if (r.valueText[0] != '\0')
        label->SetValueText(r.valueText, r.valueFace, r.valueFontColor, r.valueTextX, r.valueTextY,
                            r.valueFontSize, r.valueFontBold);
    return label;
}

CSkinButton* MakeButton(wxWindow* parent, const CSkinManager& skin, SkinButtonKey key, wxPoint at) {
    const SkinButtonRecord& r = skin.Button(key);
    auto* button = new CSkinButton(parent, wxID_ANY, at);
    button->SetSkinImage(r.imagePath, SkinRgb(255, 0, 255), r.btnCount, r.disable, r.activation);
    button->SetTextStyle(r.text, r.face, r.fontSize, r.textX, r.textY, r.fontColor, r.activationFontColor,
                         r.fontBold, r.activationFontBold);
    return button;
}

// The four page functions are factories given to the tab control; they read the skin through
// m_skin and leave the worker thread and the detail images in members, because both must outlast
// the function that starts or fills them.
class DemoFrame : public CSkinMainFrame {
public:
    // The window takes the skin's default size but not less than 760 by 560, the room the fixed
    // page positions are laid out for: a skin of 600 by 700 gives 760 by 700.
    DemoFrame(CSkinManager& skin, int tab)
        : CSkinMainFrame(
              skin, "uikitdemo", wxDefaultPosition,
              wxSize(std::max(skin.GetDefaultWidth(), 760), std::max(skin.GetDefaultHeight(), 560))),
          m_skin(skin) {
        // Captions come with the dialog skinning in the programs; the demo gives the frame buttons theirs.
        for (const auto& [key, button] : Buttons()) {
            const SkinButtonRecord& r = skin.Button(key);
            button->SetTextStyle(r.text, r.face, r.fontSize, r.textX, r.textY, r.fontColor,
                                 r.activationFontColor, r.fontBold, r.activationFontBold);
        }
        // The help button serves as a second way out. Close() raises the close event, so this path
        // also joins the worker in the handler below.
        Button(SkinButtonKey::IDC_BTN_HELP)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });

        m_tabs = new CThemeTabCtrl(this);
        m_tabs->CreatePages({
            {cp949("표시"), [this](wxWindow* p) { return LabelsPage(p); }},
            {cp949("검사 결과"), [this](wxWindow* p) { return ResultsPage(p); }},
            {cp949("목록"), [this](wxWindow* p) { return ListsPage(p); }},
            {cp949("트리"), [this](wxWindow* p) { return TreesPage(p); }},
        });
        // Numbers outside the pages are ignored rather than clamped: with four pages, 1 to 3
        // select a tab, while 0, -1 or 7 leave the control's own selection.
        if (tab > 0 && tab < m_tabs->PageCount())
            m_tabs->SetSelection(static_cast<std::size_t>(tab));
        // Needed once by hand, since a layout that ran before m_tabs was set had nothing to place.
        LayoutPages(GetClientSize());
        // Destroying a std::thread that is still joinable ends the process, so the worker is
        // joined before the frame goes. joinable() is false when the results page was never built.
        // Skip() passes the event on to the normal close handling, without which the window would
        // stay open.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (m_worker.joinable())
                m_worker.join();
            e.Skip();
        });
    }

private:
    // Leaves 100 pixels above the tabs and 12 on the other sides: a client area of 760 by 560
    // gives tabs of 736 by 448 at (12, 100). The lower bound of 0 matters because wxWidgets reads
    // a size of -1 as "default", not as "empty".
    void LayoutPages(wxSize client) override {
        const int top = 100;
        if (m_tabs)
            m_tabs->SetSize(12, top, std::max(client.x - 24, 0), std::max(client.y - top - 12, 0));
    }

    wxWindow* LabelsPage(wxWindow* parent) {
        CSkinPanel* page = MakePage(parent, m_skin, SkinPageKey::IDD_TQ_MAIN_DIALOG);
        MakeLabel(page, m_skin, SkinLabelKey::IDC_ST_QUICK_SCAN_TITLE, {16, 30}, {300, 28});
        MakeLabel(page, m_skin, SkinLabelKey::IDC_ST_DB_VER, {16, 64}, {300, 24});
        // Built directly instead of through MakeLabel, as its text and colours come from the demo
        // and not from a skin record.
        auto* markup = new CSkinStatic(page, wxID_ANY, {16, 94}, {320, 60});
        markup->SetMarkupFontText(cp949("<b>마크업</b> 글자: <font color=#C00000>빨강</font>, <i>기울임</i>, "
                                        "<u>밑줄</u>, H<sub>2</sub>O, x<sup>2</sup>"),
                                  "", 13, 0, 4, 4);
        markup->SetBkColor(SkinRgb(250, 250, 240));
        MakeButton(page, m_skin, SkinButtonKey::IDC_BTN_QUICK_SCAN, {16, 170});
        CSkinButton* disabled = MakeButton(page, m_skin, SkinButtonKey::IDC_BTN_VACCINE_SCAN, {200, 170});
        disabled->SetDisabled(true);
        CSkinButton* check = MakeButton(page, m_skin, SkinButtonKey::IDC_CHK_REALTIME, {16, 230});
        check->SetCheckMode();
        // The click handler itself flips the check state. Capturing the raw pointer is sound
        // because the handler is bound to that same button and cannot outlive it.
        check->Bind(wxEVT_BUTTON, [check](wxCommandEvent&) { check->SetCheck(!check->GetCheck()); });
        auto* notes = new CInfoListWnd(page, wxID_ANY, {360, 30}, {300, 240});
        const SkinInfoListRecord& r = m_skin.InfoList(SkinInfoListKey::IDC_LT_UPDATE_INFO);
        notes->SetListStyle(r.bkColor, r.selectBkColor, r.face, r.fontColor, r.fontSize, r.fontBold);
        // The number is joined to the text first and the whole string converted afterwards; the
        // temporary behind c_str() lives until the end of the full expression, so it is still
        // there during the conversion.
        for (int i = 1; i <= 12; ++i)
            notes->AddItem(
                cp949(("<b>" + std::to_string(i) + ".</b> 엔진과 데이터베이스가 새로워졌습니다.").c_str()), 0,
                CInfoListWnd::kMarkup, 0);
        notes->AddItem("C:\\Program Files\\Suite\\data\\a very long folder name\\pattern.db", 0,
                       CInfoListWnd::kPath, 0);
        return page;
    }

    // Call this once per frame: it assigns m_worker, and assigning to a std::thread that is still
    // joinable ends the process. The columns are set up before the thread starts, so no row can
    // arrive at a list without them.
    wxWindow* ResultsPage(wxWindow* parent) {
        CSkinPanel* page = MakePage(parent, m_skin, SkinPageKey::IDD_TQ_VACCINE_DIALOG);
        auto* list = new CResultListCtrl(page, wxID_ANY, {8, 30}, {660, 300});
        list->SetupColumns(m_skin.ResultList(SkinResultListKey::IDC_LT_VACCINE_SCAN));
        // Keeps the list 8 pixels from the left, right and bottom edges and 30 from the top: a
        // page of 676 by 400 gives a list of 660 by 362.
        page->Bind(wxEVT_SIZE, [list, page](wxSizeEvent& e) {
            list->SetSize(8, 30, std::max(page->GetClientSize().x - 16, 0),
                          std::max(page->GetClientSize().y - 38, 0));
            e.Skip();
        });
        // Rows come from a worker, as a scan adds them.
        m_worker = std::thread([list] {
            const char* kinds[] = {"Trojan", "Adware", "Spyware"};
            for (int i = 0; i < 40; ++i) {
                // Row 7 reads "Threat.7", "Adware" (7 % 3 = 1) and "1" (7 % 6); the fixed "3"
                // agrees with the three child rows that follow.
                list->AddParentRow("Threat." + std::to_string(i), kinds[i % 3], std::to_string(i % 6), "3",
                                   "", "0");
                // No parent is named in these calls, so order alone ties a child to its parent:
                // the three must come right after their AddParentRow, and from the same thread.
                list->AddChildRow("C:\\windows\\system32\\bad" + std::to_string(i) + ".dll", "file");
                list->AddChildRow("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "value");
                list->AddChildRow("C:\\users\\Public\\Desktop\\offer.lnk", "shortcut");
            }
        });
        return page;
    }

    wxWindow* ListsPage(wxWindow* parent) {
        CSkinPanel* page = MakePage(parent, m_skin, SkinPageKey::IDD_TQ_REPORT_DIALOG);
        const SkinListRecord& r = m_skin.List(SkinListKey::IDC_LT_REPORT);
        auto* list = new CSkinListCtrl(page, wxID_ANY, {8, 30}, {330, 280});
        list->SetHeaderSkin(r.headerImagePath, r.headerImageGaps[0], r.headerImageGaps[1],
                            r.headerImageGaps[2], r.headerImageGaps[3]);
        list->SetHeaderFont(r.fontName, r.fontSize, r.headerTextColor);
        list->SetRowHeight();
        // The first empty name ends the columns, even if a later one is filled: names "A", "B",
        // "", "D" give two columns. Five is the upper limit.
        for (int c = 0; c < 5 && r.columns[c][0] != '\0'; ++c)
            list->InsertColumn(c, r.columns[c], r.columnWidths[c]);
        for (int i = 0; i < 20; ++i) {
            // Starting at 10 keeps the minutes at two digits, 19:10 to 19:29, without padding. The
            // returned row index is the one to use for the second column.
            const long row = list->List()->InsertItem(i, "2026-12-12 19:" + std::to_string(10 + i));
            list->List()->SetItem(row, 1, SkinText(cp949("검사")));
        }
        // The image list is a member because the detail list is given its address below; a local
        // one would be gone when this function returns.
        m_detail_images.Create(16, 16, true, 2);
        for (const wxColour& c : {wxColour(120, 160, 220), wxColour(220, 120, 60)}) {
            wxImage mark(16, 16);
            // Paints an 8 by 8 square in the middle of the 16 by 16 image, leaving 4 pixels on
            // each side; the rest stays black, as wxImage clears new images.
            mark.SetRGB(wxRect(4, 4, 8, 8), c.Red(), c.Green(), c.Blue());
            m_detail_images.Add(wxBitmap(mark));
        }
        auto* detail = new CDetailListCtrl(page, wxID_ANY, {348, 30}, {320, 280});
        detail->InitColumns(&m_detail_images, 1, cp949("항목"), cp949("값"));
        // The first character decides the kind of row: "[Files]" and "[Registry]" become section
        // rows, the others plain items under the section before them.
        for (const char* line : {"[Files]", "C:\\a.exe", "C:\\b.dll", "[Registry]", "HKLM\\Software\\Bad"})
            line[0] == '[' ? detail->AddSectionItem(line, 1) : detail->AddItem(line, 0);
        return page;
    }

    // Each AddGroupItem returns the id that its items then name as parent, so a group has to be
    // added before its content. The groups themselves are given an empty id, having no parent.
    wxWindow* TreesPage(wxWindow* parent) {
        CSkinPanel* page = MakePage(parent, m_skin, SkinPageKey::IDD_TQ_OPTIMIZE_DIALOG);
        auto* options = new CTreeOptionsCtrl(page, wxID_ANY, {8, 30}, {320, 280});
        const wxTreeItemId browser = options->AddGroupItem(cp949("인터넷 사용 기록"), 2, wxTreeItemId());
        options->AddCheckItem(cp949("임시 인터넷 파일"), browser, true);
        options->AddCheckItem(cp949("쿠키"), browser, false);
        options->AddCheckItem(cp949("방문 기록"), browser, true);
        const wxTreeItemId system = options->AddGroupItem(cp949("시스템"), 2, wxTreeItemId());
        options->AddCheckItem(cp949("임시 폴더"), system, true);
        options->AddRadioItem(cp949("빠르게"), system, true);
        options->AddRadioItem(cp949("꼼꼼하게"), system, false);
        const wxTreeItemId schedule = options->AddGroupItem(cp949("예약"), 2, wxTreeItemId());
        options->AddComboItem(cp949("요일"), schedule, {cp949("월요일"), cp949("수요일"), cp949("금요일")});
        options->AddEditItem(cp949("메모"), schedule);
        // Comes after the last item, since expanding reaches only what is in the tree at that
        // moment.
        options->ExpandAll();

        auto* folders = new CFolderTreeCtrl(page, wxID_ANY, {348, 30}, {320, 280});
        folders->InitImageLists();
        // When no Wine prefix can be opened, the tree gets a single root saying so, and the rest
        // of the demo still works.
        if (auto target = qv::platform::target::Target::open_default())
            folders->FillFromDesktop(*target, 'C');
        else
            folders->AddRoot(SkinText(cp949("Wine 접두사가 없습니다")));
        return page;
    }

    // Owned by DemoApp, which must keep it alive as long as the frame.
    CSkinManager& m_skin;
    // Null until the constructor creates the control, which is why LayoutPages tests it.
    CThemeTabCtrl* m_tabs = nullptr;
    wxImageList m_detail_images;
    std::thread m_worker;
};

class DemoApp : public wxApp {
public:
    // Returning false makes wxWidgets end the program without entering the event loop, so a skin
    // that cannot be read leaves only the message on stderr.
    bool OnInit() override {
        std::string skin_name = "default";
        long close_after = 0, tab = 0;
        // An option counts only when a value follows it, which keeps argv[++i] within range. Any
        // other word is taken as the skin, and the last such word wins.
        for (int i = 1; i < argc; ++i) {
            const wxString arg = argv[i];
            if (arg == "--screenshot-after" && i + 1 < argc)
                argv[++i].ToLong(&close_after);
            else if (arg == "--tab" && i + 1 < argc)
                argv[++i].ToLong(&tab);
            else
                skin_name = arg.utf8_string();
        }
        // A slash tells a path from a name: "shaped" becomes SKIN/shaped in the program folder,
        // while "./shaped" is used as it stands. GetProgramFolder() has to end in a slash, as
        // nothing is put between the two parts.
        const std::string folder = skin_name.find('/') == std::string::npos
                                       ? CSkinManager::GetProgramFolder() + "SKIN/" + skin_name
                                       : skin_name;
        m_skin = std::make_unique<CSkinManager>(LoadSkinBitmap);
        if (m_skin->LoadSkin(folder) != 0) {
            std::fprintf(stderr, "uikitdemo: cannot read the skin in %s\n", folder.c_str());
            return false;
        }
        // Not deleted here: wxWidgets destroys a top-level window itself after it is closed.
        auto* frame = new DemoFrame(*m_skin, static_cast<int>(tab));
        frame->Show();
        if (close_after > 0) {
            // Unattended: a failed wxWidgets check is printed, never shown in a modal dialog.
            wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                                  const wxString& msg) {
                std::fprintf(stderr, "uikitdemo: %s:%d: %s %s\n", file.utf8_str().data(), line,
                             cond.utf8_str().data(), msg.utf8_str().data());
                // _Exit skips destructors and exit handlers, so no more toolkit code runs after
                // the failed check. The message is already out, as stderr is not buffered, and the
                // code 2 marks the run as failed.
                std::_Exit(2);
            });
            // Closes the frame the way a user would, so the worker is joined here too.
            m_timer.Bind(wxEVT_TIMER, [frame](wxTimerEvent&) { frame->Close(); });
            m_timer.StartOnce(static_cast<int>(close_after));
        }
        return true;
    }

private:
    std::unique_ptr<CSkinManager> m_skin;
    // A member because a wxTimer stops when it is destroyed; a local one would never fire after
    // OnInit returned.
    wxTimer m_timer;
};

} // namespace

// Registers DemoApp without generating a main(), leaving room for the one below.
wxIMPLEMENT_APP_NO_MAIN(DemoApp);

// The help options are looked for in every position before anything else is read, so "uikitdemo
// shaped --help" prints the usage and opens no window. Otherwise wxEntry creates DemoApp, calls
// OnInit, runs the event loop and returns the exit code.
int main(int argc, char** argv) {
    // Answered before the toolkit starts, which needs a display.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs("usage: uikitdemo [default|shaped|SKIN_FOLDER] [--tab N] [--screenshot-after MS]\n",
                       stdout);
            return 0;
        }
    return wxEntry(argc, argv);
}
