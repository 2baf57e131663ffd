/*
 * Lays out a wxToolBar from three lists that share one index: texts, images and hidden flags,
 * where entry i is command kFirstCommand + i. The owner gives the texts first and then calls
 * BuildButtons, which sizes the hidden flags; before that HideButton finds nothing to change. A
 * change that can be seen lays out the whole bar again in Rebuild.
 */
#include "text_toolbar.h"

#include "uikit/skin_draw.h"

CTextToolBarCtrl::CTextToolBarCtrl(wxWindow* parent, wxWindowID id)
    : wxToolBar(parent, id, wxDefaultPosition, wxDefaultSize,
                wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TEXT | wxTB_HORZ_LAYOUT | wxTB_NODIVIDER) {
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
}

bool CTextToolBarCtrl::LoadImages(const wxBitmap& strip, int count) {
    if (!strip.IsOk() || count <= 0 || strip.GetWidth() < count)
        return false;
    // Whole-number division: a strip 100 wide cut into 6 gives parts 16 wide, and the last 4
    // columns stay unused.
    const int width = strip.GetWidth() / count;
    m_images.clear();
    for (int i = 0; i < count; ++i)
        m_images.push_back(strip.GetSubBitmap(wxRect(i * width, 0, width, strip.GetHeight())));
    SetToolBitmapSize(wxSize(width, strip.GetHeight()));
    return true;
}

void CTextToolBarCtrl::BuildButtons() {
    m_hidden.assign(m_texts.size(), false);
    Rebuild();
}

// wxToolBar cannot hide a tool, so the shown ones are laid out again; a handful of buttons costs nothing.
void CTextToolBarCtrl::Rebuild() {
    ClearTools();
    for (size_t i = 0; i < m_texts.size(); ++i) {
        if (!m_hidden[i]) {
            const wxBitmap image = i < m_images.size() ? m_images[i] : wxBitmap(16, 16);
            AddTool(kFirstCommand + static_cast<int>(i), SkinText(m_texts[i]), image);
        }
        // Separators go by the index, not by the shown tools, so hiding button 1 or 4 keeps the
        // separator after it.
        if (i == 1 || i == 4)
            AddSeparator();
    }
    Realize();
}

void CTextToolBarCtrl::HideButton(int command, bool hide) {
    const size_t i = static_cast<size_t>(command - kFirstCommand);
    if (command < kFirstCommand || i >= m_hidden.size() || m_hidden[i] == hide)
        return;
    m_hidden[i] = hide;
    Rebuild();
}

void CTextToolBarCtrl::SetButtonText(int command, const std::string& text) {
    const size_t i = static_cast<size_t>(command - kFirstCommand);
    if (command < kFirstCommand || i >= m_texts.size() || m_texts[i] == text)
        return;
    m_texts[i] = text;
    // A hidden button's text is only stored; it appears when the button is shown again.
    if (!m_hidden[i])
        Rebuild();
}

bool CTextToolBarCtrl::IsButtonShown(int command) const {
    return FindById(command) != nullptr;
}

std::string CTextToolBarCtrl::ButtonText(int command) const {
    const wxToolBarToolBase* tool = FindById(command);
    return tool ? SkinTextCp949(tool->GetLabel()) : std::string();
}

std::vector<int> CTextToolBarCtrl::ShownLayout() const {
    std::vector<int> layout;
    for (size_t i = 0; i < GetToolsCount(); ++i) {
        if (const wxToolBarToolBase* tool = GetToolByPos(static_cast<int>(i)))
            layout.push_back(tool->IsSeparator() ? 0 : tool->GetId());
    }
    return layout;
}
