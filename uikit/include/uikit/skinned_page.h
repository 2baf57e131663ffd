#pragma once

// A page or small dialog of the main program dressed by the skin from the dialog table (dialog_table.h):
// its controls are made and given their skin records once (the initialiser), moved on every resize (the
// layout) and drawn over the page's nine-sliced background, with the frame image around the page's list.
//
//     auto* page = new CSkinnedPage(container, skin, SkinDialog::Utility);
//     page->Button(SkinButtonKey::IDC_BTN_UTILILTY_PC_INFO)->Bind(wxEVT_BUTTON, ...);
//     page->Label(SkinLabelKey::IDC_ST_UTILITY_TITLE)->UpdateValueText("...");
//
// Controls the skin does not dress (no image, no record) stay hidden; the page works without them.

#include "uikit/dialog_table.h"
#include "uikit/skin_draw.h"

#include <map>
#include <memory>
#include <utility>
#include <wx/panel.h>

class CInfoListWnd;
class CResultListCtrl;
class CSkinButton;
class CSkinListCtrl;
class CSkinManager;
class CSkinStatic;
class wxButton;
class wxGauge;

class CSkinnedPage : public CSkinPanel {
public:
    CSkinnedPage(wxWindow* parent, const CSkinManager& skin, SkinDialog dialog, wxWindowID id = wxID_ANY);

    SkinDialog Dialog() const { return m_dialog; }
    const CSkinManager& Skin() const { return m_skin; }

    // The control made for a table entry; nullptr when the dialog has none of that key.
    wxWindow* Control(DialogControlKind kind, int index) const;
    CSkinStatic* Label(SkinLabelKey key) const;
    CSkinButton* Button(SkinButtonKey key) const;
    wxButton* PushButton(SkinControlKey key) const;
    wxGauge* Progress(SkinControlKey key) const;
    CInfoListWnd* InfoList(SkinInfoListKey key) const;
    CResultListCtrl* ResultList() const;
    CSkinListCtrl* List(SkinListKey key) const;
    wxWindow* Tree(SkinTreeKey key) const;

    // The home page's notice dialog, laid out as a child of this page.
    void SetNotice(wxWindow* notice) { m_notice = notice; }

    // Moves every control the skin places; called on every resize.
    void Relayout();
    // Where the layout put each control last time (for tests and callers that place their own children).
    const std::vector<PlacedControl>& LastLayout() const { return m_lastLayout; }

    void PaintSkinBackground(wxDC& dc, const wxRect& area) override;

private:
    void MakeControls();
    void Dress(const DialogControl& c, wxWindow* w);
    ControlFacts FactsOf(const DialogControl& c) const;

    const CSkinManager& m_skin;
    SkinDialog m_dialog;
    std::map<std::pair<DialogControlKind, int>, wxWindow*> m_controls;
    wxWindow* m_notice = nullptr;
    std::vector<PlacedControl> m_lastLayout;
    // The frame image of the page's list, nine-sliced around it by the background painter.
    SkinBitmap m_frame;
    NineSliceGaps m_frameGaps;
    PixelRect m_frameRect;
    bool m_tiled = false;
};

// The privacy page's background: the image's last column stretched over the whole area, then the image
// repeated unscaled down the left edge. Empty for an empty image or area.
SkinBitmap ComposeTiledBackground(const SkinBitmap& image, int32_t width, int32_t height);
