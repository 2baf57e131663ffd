/*
 * Draws a line of text as a clickable link and reacts to a click in one of two ways: it sends an
 * event to the parent, or it hands the target to a replaceable starter function. Hover and visited
 * flags set by the mouse handlers pick the text colour at the next paint. The starter is shared by
 * all links in the process and guarded by a mutex.
 */
#include "uikit/link_static.h"

#include "platform/shell_open.h"
#include "platform/text.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"

#include <mutex>
#include <wx/dcbuffer.h>

wxDEFINE_EVENT(wxEVT_LINK_STATIC_CLICKED, wxCommandEvent);

const wxColour CLinkStatic::kLinkColour(0, 0, 255);
const wxColour CLinkStatic::kHoverColour(255, 0, 0);
const wxColour CLinkStatic::kVisitedColour(5, 34, 143);

namespace {

bool IsWebOrMailAddress(const std::string& target) {
    for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"}) {
        const size_t n = std::char_traits<char>::length(scheme);
        if (target.size() > n && wxString(target.substr(0, n)).Lower() == scheme)
            return true;
    }
    return false;
}

bool OpenWithDesktop(const std::string& target) {
    if (!IsWebOrMailAddress(target))
        return false;
    return static_cast<bool>(qv::platform::shell::open_with_desktop(target));
}

std::mutex g_starter_mutex;
// Callers hold g_starter_mutex while they use the returned reference, since SetStarter replaces
// the function behind it.
CLinkStatic::Starter& StarterSlot() {
    static CLinkStatic::Starter starter = OpenWithDesktop;
    return starter;
}

} // namespace

CLinkStatic::CLinkStatic(wxWindow* parent, wxWindowID id, std::string text, const wxPoint& pos,
                         const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_text(std::move(text)),
      // Gulim, 12 pixels, normal weight, not underlined.
      m_font(MakeSkinFont(qv::platform::text::cp949("굴림"), 12, 0)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &CLinkStatic::OnPaint, this);
    Bind(wxEVT_LEFT_UP, &CLinkStatic::OnClick, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        m_hover = true;
        Refresh();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        m_hover = false;
        Refresh();
    });
}

void CLinkStatic::SetText(std::string text) {
    m_text = std::move(text);
    Refresh();
}

// Visited outranks hover: once clicked, the link no longer changes colour under the mouse.
wxColour CLinkStatic::TextColour() const {
    if (m_visited)
        return m_visitedColour;
    return m_hover ? m_hoverColour : m_normal;
}

void CLinkStatic::SetNormalColour(const wxColour& colour) {
    m_normal = colour;
    Refresh();
}

void CLinkStatic::SetHoverColour(const wxColour& colour) {
    m_hoverColour = colour;
    Refresh();
}

void CLinkStatic::SetVisitedColour(const wxColour& colour) {
    m_visitedColour = colour;
    Refresh();
}

// An invalid colour gives up the link's own background, and OnPaint goes back to painting the
// parent's.
bool CLinkStatic::SetBackgroundColour(const wxColour& colour) {
    m_ownBackground = colour.IsOk();
    const bool changed = wxWindow::SetBackgroundColour(colour);
    Refresh();
    return changed;
}

void CLinkStatic::SetLinkFont(int height, bool bold, bool underlined) {
    m_font = MakeSkinFont(qv::platform::text::cp949("굴림"), height, bold ? 1 : 0);
    m_font.SetUnderlined(underlined);
    Refresh();
}

bool CLinkStatic::OpenTarget() {
    return OpenTarget(m_target);
}

bool CLinkStatic::OpenTarget(const std::string& target) {
    Starter starter;
    {
        // The starter is copied under the lock and called after it is released, so a slow starter
        // blocks nobody and one that calls SetStarter does not deadlock.
        std::lock_guard lock(g_starter_mutex);
        starter = StarterSlot();
    }
    return starter && starter(target);
}

// Returns the previous starter, so a caller can put it back later. An empty starter makes
// OpenTarget return false.
CLinkStatic::Starter CLinkStatic::SetStarter(Starter starter) {
    std::lock_guard lock(g_starter_mutex);
    return std::exchange(StarterSlot(), std::move(starter));
}

void CLinkStatic::OnClick(wxMouseEvent&) {
    if (m_notifyParent) {
        wxCommandEvent event(wxEVT_LINK_STATIC_CLICKED, GetId());
        event.SetEventObject(this);
        if (GetParent())
            GetParent()->GetEventHandler()->ProcessEvent(event);
    } else {
        OpenTarget();
    }
    // Set after either way of handling the click, whatever OpenTarget returned.
    m_visited = true;
    Refresh();
}

void CLinkStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (m_ownBackground) {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    } else {
        PaintParentBackground(*this, dc);
    }
    dc.SetFont(m_font);
    dc.SetTextForeground(TextColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.DrawText(SkinText(m_text), 0, 0);
}
