#pragma once

// qvmon's two pop-ups over its core: the detection alert and the registry-change watch dialog. Shaped
// (the corners of their face cut away), always on top, without caption or taskbar entry, created hidden.
// Every decision is the core's; these windows show its views and hand it the user's clicks.

#include "qvmon/monitor_core.h"
#include "uikit/skin_draw.h"

class CLinkStatic;
class CPathEdit;
class CColorStatic;
class wxButton;
class wxBitmapButton;

namespace qvmon {

// The face both pop-ups are drawn with, our own art: a white body with a coloured band at the top and round
// corners in the key colour (cut away), width x height.
SkinBitmap DrawPopupFace(int width, int height, SkinColor band);

class CAlertWindow : public CSkinDialog {
public:
    static constexpr int kWidth = 254, kHeight = 343;
    CAlertWindow(CMonitorCore& core, const std::string& langFile);
    void Show(const AlertView& view, bool show);

private:
    void Layout(wxSize client);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    CMonitorCore& m_core;
    SkinBitmap m_face;
    CColorStatic* m_nameLabel;
    CLinkStatic* m_link;
    CColorStatic* m_targetLabel;
    CPathEdit* m_path;
    CColorStatic* m_status;
    wxButton* m_delete;
    wxBitmapButton* m_close;
    wxBitmapButton* m_exception;
    bool m_dragging = false;
    wxPoint m_dragOffset;
};

class CWatchWindow : public CSkinDialog {
public:
    static constexpr int kWidth = 254, kHeight = 445;
    CWatchWindow(CMonitorCore& core, const std::string& langFile);
    void Show(const WatchView& view);

private:
    void Layout(wxSize client);

    CMonitorCore& m_core;
    SkinBitmap m_face;
    CColorStatic* m_title;
    CColorStatic* m_comments;
    CColorStatic* m_host;
    CColorStatic* m_companyLabel;
    CColorStatic* m_company;
    CColorStatic* m_descriptionLabel;
    CColorStatic* m_description;
    CColorStatic* m_processLabel;
    CPathEdit* m_path;
    CColorStatic* m_dataLabel;
    CPathEdit* m_data;
    wxBitmapButton* m_next;
    wxBitmapButton* m_terminate;
    bool m_dragging = false;
    wxPoint m_dragOffset;
};

} // namespace qvmon
