#pragma once

// qvmon's two pop-ups over its core: the detection alert and the registry-change watch dialog. Shaped
// (the corners of their face cut away), always on top, without caption or taskbar entry, created hidden.
// Every decision is the core's; these windows show its views and hand it the user's clicks.

#include "qvmon/monitor_core.h"
#include "uikit/about_box.h"
#include "uikit/skin_draw.h"

#include <functional>
#include <string>
#include <wx/dialog.h>

class CLinkStatic;
class CPathEdit;
class CColorStatic;
class CSkinStatic;
class wxButton;
class wxBitmapButton;
class wxCheckBox;
class wxStaticBitmap;

namespace qvmon {

// The alert's picture beside the malware's name (label 1002): bitmap resource 141.
inline constexpr int kAlertPictureId = 141;

// The face both pop-ups are drawn with, our own art: a white body with a coloured band at the top and round
// corners in the key colour (cut away), width x height.
SkinBitmap DrawPopupFace(int width, int height, SkinColor band);

// What both pop-ups share: the shaped face with its band, the title, dragging by the face, and the place
// the core gives each (0 the alert, 1 the watch dialog), its controls laid out again on every size change.
class CPopupWindow : public CSkinDialog {
protected:
    CPopupWindow(CMonitorCore& core, const std::string& title, wxSize size, SkinColor band);
    // Binds the drag (moved and hover as BindDrag takes them: either may be empty) and the layout, then
    // puts the pop-up at its place; called once the derived window's controls exist.
    void Place(int place, std::function<void(wxSize)> layout, std::function<void()> moved,
               std::function<void()> hover);

    CMonitorCore& m_core;

private:
    SkinBitmap m_face;
    bool m_dragging = false;
    wxPoint m_dragOffset;
};

class CAlertWindow : public CPopupWindow {
public:
    static constexpr int kWidth = 254, kHeight = 343;
    CAlertWindow(CMonitorCore& core, const std::string& langFile);
    void Show(const AlertView& view, bool show);

private:
    void Layout(wxSize client);

    CSkinStatic* m_picture; // 1002, bitmap 141
    CColorStatic* m_nameLabel;
    CLinkStatic* m_link;
    CColorStatic* m_targetLabel;
    CPathEdit* m_path;
    CColorStatic* m_status;
    wxButton* m_delete;
    wxButton* m_close;     // the glyph 'x' and ID_QVMON_BTN_CLOSE
    wxButton* m_exception; // the glyph 'v' and ID_QVMON_BTN_EXCEPT
};

class CWatchWindow : public CPopupWindow {
public:
    static constexpr int kWidth = 254, kHeight = 445;
    CWatchWindow(CMonitorCore& core, const std::string& langFile);
    void Show(const WatchView& view);

private:
    void Layout(wxSize client);

    CColorStatic* m_title;
    CColorStatic* m_comments;
    CColorStatic* m_host;
    CColorStatic* m_companyLabel;
    CColorStatic* m_company;
    CColorStatic* m_descriptionLabel;
    CColorStatic* m_description;
    CColorStatic* m_processLabel;
    wxStaticBitmap* m_icon; // 1013, the writer's icon
    CPathEdit* m_path;
    CColorStatic* m_dataLabel;
    CPathEdit* m_data;
    wxCheckBox* m_silence; // 1023
    wxBitmapButton* m_next;
    wxBitmapButton* m_terminate;
};

// The content of the tray menu's About box (uikit/about_box.h): the title as its caption, the program's
// icon, the tip's lines and the maker's links. Modeless: the tray keeps answering while it is shown; a
// second About item raises it.
AboutBoxContent MonitorAboutContent(const std::string& title, const std::string& lines);

} // namespace qvmon
