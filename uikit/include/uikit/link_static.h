#pragma once

// A link label: its text in link colours (blue, red under the pointer, dark blue once opened), a hand
// cursor, and on a click either the target opened by the shell or, with notify-parent set, an event to the
// parent. Texts are code page 949.
//
//     auto* web = new CLinkStatic(about, kWebLink, "www.example.com", {20, 60}, {200, 16});
//     web->SetTarget("http://www.example.com/");
//     mail->SetNotifyParent(true);   // the parent gets wxEVT_LINK_STATIC_CLICKED with the label's id
//
// The label paints its parent's face behind the text (PaintParentBackground), so it sits on a skinned
// dialog too, unless a background colour of its own is set.

#include <functional>
#include <string>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

// The maker's web page and mail address, as the About boxes link them.
inline constexpr const char* kMakerWebAddress = "http://www.example.com/qv/";
inline constexpr const char* kMakerMailAddress = "mailto:support@example.com";

// Sent to the parent on a click of a label with notify-parent set; GetId() is the label's id.
wxDECLARE_EVENT(wxEVT_LINK_STATIC_CLICKED, wxCommandEvent);

class CLinkStatic : public wxWindow {
public:
    static const wxColour kLinkColour;    // RGB 0, 0, 255
    static const wxColour kHoverColour;   // RGB 255, 0, 0
    static const wxColour kVisitedColour; // RGB 5, 34, 143

    CLinkStatic(wxWindow* parent, wxWindowID id, std::string text, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    void SetTarget(std::string target) { m_target = std::move(target); }
    const std::string& GetTarget() const { return m_target; }
    void SetText(std::string text);
    const std::string& GetText() const { return m_text; }
    void SetNotifyParent(bool notify) { m_notifyParent = notify; }

    // The three text colours (defaults above) and a background colour of its own; each repaints.
    void SetNormalColour(const wxColour& colour);
    void SetHoverColour(const wxColour& colour);
    void SetVisitedColour(const wxColour& colour);
    bool SetBackgroundColour(const wxColour& colour) override;
    // Gulim of `height` pixels, bold and underlined as asked (default 12, neither); the tray program's
    // pop-ups use 12, bold, underlined.
    void SetLinkFont(int height, bool bold, bool underlined);
    const wxFont& LinkFont() const { return m_font; }

    bool IsHover() const { return m_hover; }
    bool IsVisited() const { return m_visited; }
    // The colour the text is drawn in now.
    wxColour TextColour() const;

    // Opens the target with the shell (the starter); true when it was handed over.
    bool OpenTarget();
    // The same for any target, without a label: what the label's click does.
    static bool OpenTarget(const std::string& target);

    // What opens targets, process-wide: by default web and mail addresses (http, https, ftp, mailto) go to
    // the desktop's handler and anything else is refused, since a target from a file must not start a
    // program. Tests put a recorder here so no real browser opens. Returns the starter it replaced.
    using Starter = std::function<bool(const std::string& target)>;
    static Starter SetStarter(Starter starter);

private:
    void OnPaint(wxPaintEvent&);
    void OnClick(wxMouseEvent&);

    std::string m_text;
    std::string m_target;
    wxFont m_font;
    wxColour m_normal = kLinkColour;
    wxColour m_hoverColour = kHoverColour;
    wxColour m_visitedColour = kVisitedColour;
    bool m_ownBackground = false;
    bool m_notifyParent = false;
    bool m_hover = false;
    bool m_visited = false;
};
