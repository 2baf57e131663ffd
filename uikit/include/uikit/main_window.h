#pragma once

// The main window's skin: its ten frame buttons, its background (the top band and the frame image, nine-
// sliced), its outline cut from the frame image when the skin asks for no system caption, and the anchoring
// of its buttons on every resize.
//
//     MainWindowButtons buttons = {{SkinButtonKey::IDC_BTN_HOME, home}, ...};   // CSkinButton children
//     InitMainWindow(skin, buttons);                  // once, after the buttons exist
//     // paint handler:   DrawMainWindowBk(skin, dc, GetClientSize());
//     // size handler:    LayoutMainWindow(skin, *this, buttons);

#include "uikit/control_geometry.h"
#include "uikit/skin_keys.h"
#include "uikit/skin_records.h"

#include <map>
#include <vector>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/region.h>

class CSkinButton;
class CSkinManager;
class wxDC;
class wxMouseEvent;
class wxPaintEvent;
class wxSizeEvent;
class wxTopLevelWindow;

using MainWindowButtons = std::map<SkinButtonKey, CSkinButton*>;

// The frame buttons in the order the skin is applied to them.
const std::vector<SkinButtonKey>& MainWindowButtonKeys();

// Gives each button its strip (key colour magenta) and shows those whose strip loaded; the main page's
// button takes its record's activation, the three other page buttons none. Returns 0.
int InitMainWindow(const CSkinManager& skin, const MainWindowButtons& buttons);

// Paints the client area: the top band (its record's Height, or the whole client when 0) and the frame image
// below it, each nine-sliced. Nothing without a frame bitmap.
void DrawMainWindowBk(const CSkinManager& skin, wxDC& dc, wxSize client);

// The main window's outline for a client area of `client`: the frame image nine-sliced to that size, with
// the skin's transparent colour (tolerance 16 a channel) cut away. An empty region without a frame bitmap.
wxRegion MainWindowRegion(const CSkinManager& skin, wxSize client);

// On every resize: with Title 0, repaints and sets the window's shape from the frame image (a skin without a
// frame bitmap changes nothing, not even the buttons); then moves each button whose strip loaded to its
// anchored place at the size of one frame.
void LayoutMainWindow(const CSkinManager& skin, wxTopLevelWindow& window, const MainWindowButtons& buttons);

// A main window made from the skin: without a system caption and shaped when the skin's Title is 0, the
// skin's default and minimum sizes, its ten frame buttons made and skinned (hidden when their strip is
// missing), its background painted and its layout redone on every resize. Without a caption, its body
// drags it and its border sizes it. The skin outlives the window.
//
//     auto* frame = new CSkinMainFrame(skin, "QvMain");
//     frame->Button(SkinButtonKey::IDC_BTN_HELP)->Bind(wxEVT_BUTTON, ...);
class CSkinMainFrame : public wxFrame {
public:
    CSkinMainFrame(const CSkinManager& skin, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    CSkinButton* Button(SkinButtonKey key) const;
    const MainWindowButtons& Buttons() const { return m_buttons; }
    const CSkinManager& Skin() const { return m_skin; }

protected:
    // After the buttons are placed on a resize: the window's own children follow the client size here.
    virtual void LayoutPages(wxSize /*client*/) {}

private:
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    // A captionless window is moved by dragging its body and sized by dragging its border's zones
    // (BorderZoneAt), the zone's cursor shown over it; sizing only when the skin's Resize is set.
    void OnMouseMove(wxMouseEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void DragTo(wxPoint screen);

    const CSkinManager& m_skin;
    MainWindowButtons m_buttons;
    bool m_dragging = false;
    BorderZone m_dragZone = BorderZone::Body;
    wxPoint m_dragFrom;
    wxRect m_dragRect;
};
