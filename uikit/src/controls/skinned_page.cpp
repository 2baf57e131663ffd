/*
 * Builds a dialog page from its specification and the skin's records. The constructor makes a
 * child window for each listed control except notices, files it under kind and index, and dresses
 * it with the images, texts and colours of its record. Each resize then runs the layout, which
 * asks back for facts about the controls, moves the children and works out the rectangle of the
 * list's frame. Painting the background draws the page image first and that frame on top of it.
 */
#include "uikit/skinned_page.h"

#include "uikit/info_list.h"
#include "uikit/result_list.h"
#include "uikit/skin_button.h"
#include "uikit/skin_image.h"
#include "uikit/skin_list.h"
#include "uikit/skin_manager.h"
#include "uikit/skin_static.h"
#include "uikit/tree_controls.h"

#include <algorithm>
#include <cstring>
#include <wx/button.h>
#include <wx/dc.h>
#include <wx/gauge.h>

namespace {

constexpr SkinColor kKey = SkinRgb(255, 0, 255);

bool IsButtonKind(DialogControlKind kind) {
    return kind == DialogControlKind::CheckButton || kind == DialogControlKind::ImageButton ||
           kind == DialogControlKind::CaptionButton;
}

// Buttons of the three kinds share one key space.
std::pair<DialogControlKind, int> MapKey(DialogControlKind kind, int index) {
    // A CheckButton, an ImageButton and a CaptionButton with index 7 all become ImageButton 7, so
    // a button is found without knowing its exact kind. Two buttons of different kinds must
    // therefore not share an index on one page: the second would replace the first in m_controls.
    return {IsButtonKind(kind) ? DialogControlKind::ImageButton : kind, index};
}

// The text DialogControlKey gives for the key decides the window type: with "PROGRESS" in it the
// control becomes a gauge, otherwise a push button. Renaming a key can therefore change what is
// created.
bool IsProgress(SkinControlKey key) {
    return DialogControlKey({DialogControlKind::Control, static_cast<int>(key), false}).find("PROGRESS") !=
           std::string_view::npos;
}

NineSliceGaps Gaps(const int32_t* g) {
    return {g[0], g[1], g[2], g[3]};
}

} // namespace

// Repeats the image downwards along the left edge and fills the rest of each row from the image's
// last column. With an image of 10 by 4 and an area of 30 by 8, columns 0 to 9 hold two copies,
// one above the other, and columns 10 to 29 the stretched last column. An empty image or area
// gives an empty bitmap.
SkinBitmap ComposeTiledBackground(const SkinBitmap& image, int32_t width, int32_t height) {
    SkinBitmap out;
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0)
        return out;
    out.width = width;
    out.height = height;
    // Four bytes per pixel and no padding between rows, which the offsets below rely on. The cast
    // comes first so that the product is not computed in 32 bits.
    out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    auto src = [&](int32_t x, int32_t y) {
        return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    };
    // For an image 4 high on an area 8 high, row 5 takes image row 5 * 4 / 8 = 2.
    for (int32_t y = 0; y < height; ++y) {
        // The last column stretched over the whole area (nearest pixel, as the other painters).
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * image.height / height);
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(&out.pixels[(static_cast<std::size_t>(y) * width + x) * 4], src(image.width - 1, sy),
                        4);
    }
    // Runs second because it overwrites the left part of the fill. An image 4 high on an area 10
    // high starts copies at 0, 4 and 8, and the last one is cut to two rows. An image wider than
    // the area is cut at the right.
    for (int32_t top = 0; top < height; top += image.height)
        for (int32_t y = 0; y < image.height && top + y < height; ++y)
            std::memcpy(&out.pixels[(static_cast<std::size_t>(top + y) * width) * 4], src(0, y),
                        static_cast<std::size_t>(std::min(image.width, width)) * 4);
    return out;
}

CSkinnedPage::CSkinnedPage(wxWindow* parent, const CSkinManager& skin, SkinDialog dialog, wxWindowID id)
    : CSkinPanel(parent, id), m_skin(skin), m_dialog(dialog) {
    const SkinImageRecord& image = DialogImage(skin, dialog);
    const DialogSpec& spec = DialogSpecOf(dialog);
    m_tiled = spec.tiledBackground;
    SetSkinColour(SkinRgb(255, 255, 255));
    // A tiled page does not hand its image to the base class; PaintSkinBackground composes it at
    // the page's size instead.
    if (!m_tiled)
        SetSkinImage(image.bitmap, Gaps(image.imageGaps));
    MakeControls();
    // Bound after MakeControls, so Relayout finds m_controls filled. Skip lets other size handlers
    // run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Relayout();
        Refresh();
        e.Skip();
    });
}

void CSkinnedPage::MakeControls() {
    const DialogSpec& spec = DialogSpecOf(m_dialog);
    // A copy, because controls that appear only in the layout are appended to it. The order of
    // this list is the order of creation, which wxWidgets also uses as the default tab order.
    std::vector<DialogControl> all = spec.init;
    for (const DialogControl& c : spec.layout)
        if (c.kind != DialogControlKind::Notice &&
            std::none_of(all.begin(), all.end(), [&](const DialogControl& d) {
                // Compared through MapKey: a button that init lists as a CheckButton and layout as
                // an ImageButton is made once, with the kind from init.
                return MapKey(d.kind, d.index) == MapKey(c.kind, c.index);
            }))
            all.push_back(c); // laid out but not dressed: plain controls keep their own text
    for (const DialogControl& c : all) {
        wxWindow* w = nullptr;
        switch (c.kind) {
        case DialogControlKind::Label:
            w = new CSkinStatic(this);
            break;
        case DialogControlKind::CheckButton:
        case DialogControlKind::ImageButton:
        case DialogControlKind::CaptionButton:
            w = new CSkinButton(this);
            break;
        case DialogControlKind::InfoList:
            w = new CInfoListWnd(this);
            break;
        case DialogControlKind::Tree:
            if (static_cast<SkinTreeKey>(c.index) == SkinTreeKey::IDC_TREE_FOLDER)
                w = new CFolderTreeCtrl(this);
            else
                w = new CTreeOptionsCtrl(this);
            break;
        case DialogControlKind::ResultList:
            w = new CResultListCtrl(this);
            break;
        case DialogControlKind::List:
            w = new CSkinListCtrl(this);
            break;
        case DialogControlKind::Control:
            // The gauge's range is 100, so its values run from 0 to 100.
            if (IsProgress(static_cast<SkinControlKey>(c.index)))
                w = new wxGauge(this, wxID_ANY, 100);
            else
                w = new wxButton(this, wxID_ANY, "");
            break;
        case DialogControlKind::Notice:
            break;
        }
        // Reached for a Notice, which gets no window here; FactsOf and Relayout use m_notice for
        // it.
        if (!w)
            continue;
        // The map holds plain pointers; the windows themselves belong to the page as their parent.
        m_controls[MapKey(c.kind, c.index)] = w;
        Dress(c, w);
    }
}

// Applies the skin record that matches the control's kind. The static casts rely on MakeControls
// having made exactly that class for the kind; where one kind covers two classes, a dynamic cast
// tells them apart.
void CSkinnedPage::Dress(const DialogControl& c, wxWindow* w) {
    switch (c.kind) {
    case DialogControlKind::Label: {
        auto* label = static_cast<CSkinStatic*>(w);
        const SkinLabelRecord& r = m_skin.Label(static_cast<SkinLabelKey>(c.index));
        label->SetBkBitmap(r.imagePath, r.imageGaps[0], r.imageGaps[1], r.imageGaps[2], r.imageGaps[3]);
        if (static_cast<SkinLabelKey>(c.index) == SkinLabelKey::IDC_ST_ALIM_CONTENT) {
            label->SetMarkupFontText(r.text, r.face, r.fontSize, 0, r.textX, r.textY);
            label->SetCursor(wxCursor(wxCURSOR_HAND));
        } else {
            label->SetFontText(r.text, r.face, r.fontColor, r.bkColor, r.textX, r.textY, r.fontSize,
                               r.fontBold);
        }
        // SetMarkupFontText takes no colour, so a markup label gets it here; for the other labels
        // this repeats what SetFontText has just stored.
        label->SetTextColor(r.fontColor);
        // Has to follow SetFontText, whose font size is used when the value's own size is 0.
        if (c.valueText)
            label->SetValueText(r.valueText, r.valueFace, r.valueFontColor, r.valueTextX, r.valueTextY,
                                r.valueFontSize, r.valueFontBold);
        // A label with neither a loaded bitmap nor a width in its record is hidden.
        label->Show(label->HasBkBitmap() || r.width > 0);
        break;
    }
    case DialogControlKind::CheckButton:
    case DialogControlKind::ImageButton:
    case DialogControlKind::CaptionButton: {
        auto* button = static_cast<CSkinButton*>(w);
        const SkinButtonRecord& r = m_skin.Button(static_cast<SkinButtonKey>(c.index));
        const bool caption = c.kind == DialogControlKind::CaptionButton;
        // A check box ignores the record's btnCount and activation and passes fixed values
        // instead; activation is passed only for captioned buttons.
        if (c.kind == DialogControlKind::CheckButton)
            button->SetSkinImage(r.imagePath, kKey, 2, r.disable, 0);
        else
            button->SetSkinImage(r.imagePath, kKey, r.btnCount, r.disable, caption ? r.activation : 0);
        // A check box or picture button with a text in its skin shows it too: the home page's protection
        // boxes and quick scan, the scan-options page's buttons.
        if (caption || *r.text)
            button->SetTextStyle(r.text, r.face, r.fontSize, r.textX, r.textY, r.fontColor,
                                 r.activationFontColor, r.fontBold, r.activationFontBold);
        // Picture buttons are pushed, not ticked: they show their hover frame as the captioned ones do.
        if (c.kind == DialogControlKind::CheckButton)
            button->SetCheckMode();
        if (caption || m_dialog == SkinDialog::ScanOptions ||
            static_cast<SkinButtonKey>(c.index) == SkinButtonKey::IDC_BTN_QUICK_SCAN)
            button->SetCursor(wxCursor(wxCURSOR_HAND));
        // A text alone does not make a button visible: without its image it stays hidden.
        button->Show(button->IsImageLoaded());
        break;
    }
    case DialogControlKind::InfoList: {
        auto* list = static_cast<CInfoListWnd*>(w);
        const SkinInfoListRecord& r = m_skin.InfoList(static_cast<SkinInfoListKey>(c.index));
        // Without the loaded flag the record's colours and font are not applied and the list is
        // hidden.
        if (r.loaded)
            list->SetListStyle(r.bkColor, r.selectBkColor, r.face, r.fontColor, r.fontSize, r.fontBold);
        list->Show(r.loaded != 0);
        break;
    }
    case DialogControlKind::Tree: {
        // The kind Tree covers two classes, and only the folder tree has image lists to set up;
        // the cast gives null for the other one.
        if (auto* folders = dynamic_cast<CFolderTreeCtrl*>(w))
            folders->InitImageLists();
        break;
    }
    case DialogControlKind::ResultList: {
        auto* list = static_cast<CResultListCtrl*>(w);
        const SkinResultListRecord& r = m_skin.ResultList(static_cast<SkinResultListKey>(c.index));
        list->SetupColumns(r);
        list->SetSkinBitmap(r.imagePath, r.imageGaps[0], r.imageGaps[1], r.imageGaps[2], r.imageGaps[3]);
        // The page keeps its own copy of the image, because it paints the frame on its background
        // and not in the list. There is room for one frame, so a second list with an image on the
        // same page would replace it.
        if (auto frame = LoadSkinBitmap(r.imagePath)) {
            m_frame = *frame;
            m_frameGaps = Gaps(r.imageGaps);
        }
        break;
    }
    case DialogControlKind::List: {
        auto* list = static_cast<CSkinListCtrl*>(w);
        const SkinListRecord& r = m_skin.List(static_cast<SkinListKey>(c.index));
        list->SetRowHeight();
        list->SetHeaderSkin(r.headerImagePath, r.headerImageGaps[0], r.headerImageGaps[1],
                            r.headerImageGaps[2], r.headerImageGaps[3]);
        list->SetHeaderFont(r.fontName, r.fontSize, r.headerTextColor);
        list->SetSkinBitmap(r.imagePath, r.imageGaps[0], r.imageGaps[1], r.imageGaps[2], r.imageGaps[3]);
        if (auto frame = LoadSkinBitmap(r.imagePath)) {
            m_frame = *frame;
            m_frameGaps = Gaps(r.imageGaps);
        }
        // The start-up list ends with an empty column of width 0; the quarantine list begins with one.
        const SkinListKey key = static_cast<SkinListKey>(c.index);
        // The record's columns start at 0, except in the quarantine list, where the empty column
        // moves them up by one: its four entries become columns 1 to 4. The start-up list has its
        // five at 0 to 4 and the empty one at 5. The report list has three and no empty column.
        const int count = key == SkinListKey::IDC_LT_REPORT ? 3 : key == SkinListKey::IDC_LT_STARTUP ? 5 : 4;
        int column = 0;
        if (key == SkinListKey::IDC_LT_QUARANTIN)
            list->InsertColumn(column++, "", 0);
        for (int i = 0; i < count; ++i)
            list->InsertColumn(column++, r.columns[i], r.columnWidths[i]);
        if (key == SkinListKey::IDC_LT_STARTUP)
            list->InsertColumn(column, "", 0);
        break;
    }
    case DialogControlKind::Control: {
        // The kind Control also covers gauges; the cast below gives null for them, so they get no
        // label.
        const SkinControlRecord& r = m_skin.Control(static_cast<SkinControlKey>(c.index));
        // Also for the buttons only laid out: their text would come from the dialog template, and the skin
        // is the only template here.
        if (auto* button = dynamic_cast<wxButton*>(w))
            button->SetLabel(SkinText(r.text));
        break;
    }
    case DialogControlKind::Notice:
        break;
    }
}

// Gives null for a control this page does not have, so callers of this and of the typed lookups
// below must expect null.
wxWindow* CSkinnedPage::Control(DialogControlKind kind, int index) const {
    auto it = m_controls.find(MapKey(kind, index));
    return it == m_controls.end() ? nullptr : it->second;
}
CSkinStatic* CSkinnedPage::Label(SkinLabelKey key) const {
    return static_cast<CSkinStatic*>(Control(DialogControlKind::Label, static_cast<int>(key)));
}
// ImageButton stands for all three button kinds here, as MapKey files them all under it.
CSkinButton* CSkinnedPage::Button(SkinButtonKey key) const {
    return static_cast<CSkinButton*>(Control(DialogControlKind::ImageButton, static_cast<int>(key)));
}
// Push buttons and gauges share the kind Control, so the cast has to check the class: asking for a
// gauge's key here gives null, as a button's key does in Progress.
wxButton* CSkinnedPage::PushButton(SkinControlKey key) const {
    return dynamic_cast<wxButton*>(Control(DialogControlKind::Control, static_cast<int>(key)));
}
wxGauge* CSkinnedPage::Progress(SkinControlKey key) const {
    return dynamic_cast<wxGauge*>(Control(DialogControlKind::Control, static_cast<int>(key)));
}
CInfoListWnd* CSkinnedPage::InfoList(SkinInfoListKey key) const {
    return static_cast<CInfoListWnd*>(Control(DialogControlKind::InfoList, static_cast<int>(key)));
}
// Finds only a result list whose index in the specification is 0.
CResultListCtrl* CSkinnedPage::ResultList() const {
    return static_cast<CResultListCtrl*>(Control(DialogControlKind::ResultList, 0));
}
CSkinListCtrl* CSkinnedPage::List(SkinListKey key) const {
    return static_cast<CSkinListCtrl*>(Control(DialogControlKind::List, static_cast<int>(key)));
}
// Returns the plain window type, because the key may belong to either of the two tree classes.
wxWindow* CSkinnedPage::Tree(SkinTreeKey key) const {
    return Control(DialogControlKind::Tree, static_cast<int>(key));
}

// Tells the layout what the page knows about a control. Only labels and buttons fill in image
// facts; for the other kinds just exists is set, and the remaining fields keep their defaults. A
// notice exists as soon as m_notice is set.
ControlFacts CSkinnedPage::FactsOf(const DialogControl& c) const {
    ControlFacts facts;
    if (c.kind == DialogControlKind::Notice) {
        facts.exists = m_notice != nullptr;
        return facts;
    }
    wxWindow* w = Control(c.kind, c.index);
    facts.exists = w != nullptr;
    if (!w)
        return facts;
    if (c.kind == DialogControlKind::Label) {
        auto* label = static_cast<CSkinStatic*>(w);
        facts.imageLoaded = label->HasBkBitmap();
        facts.imageWidth = label->GetBkBitmapWidth();
        facts.imageHeight = label->GetBkBitmapHeight();
    } else if (IsButtonKind(c.kind)) {
        auto* button = static_cast<CSkinButton*>(w);
        facts.imageLoaded = button->IsImageLoaded();
        facts.imageWidth = button->GetButtonWidth();
        facts.imageHeight = button->GetButtonHeight();
    }
    return facts;
}

void CSkinnedPage::Relayout() {
    const wxSize client = GetClientSize();
    // LayoutDialog calls back into FactsOf, so images have to be loaded before this runs; Dress
    // has done that by the time the size handler is bound.
    m_lastLayout = LayoutDialog(m_skin, m_dialog, client.x, client.y,
                                [this](const DialogControl& c) { return FactsOf(c); });
    for (const PlacedControl& p : m_lastLayout) {
        wxWindow* w =
            p.control.kind == DialogControlKind::Notice ? m_notice : Control(p.control.kind, p.control.index);
        // A page too small for its margins can give a negative width or height, which is raised to
        // 0 because wxWidgets treats -1 as a default size.
        if (w)
            w->SetSize(p.rect.x, p.rect.y, std::max(p.rect.width, 0), std::max(p.rect.height, 0));
        if (w && !p.repaint)
            w->Refresh();
    }
    // Reset first, so that a page without a framed list, or whose list was not created, paints no
    // frame: PaintSkinBackground skips an empty rectangle.
    m_frameRect = {};
    if (const DialogControl* list = DialogSpecOf(m_dialog).framedList();
        list && Control(list->kind, list->index)) {
        // The two record types have the same placement fields but are unrelated types, so the same
        // call is written out for each.
        if (list->kind == DialogControlKind::ResultList) {
            const SkinResultListRecord& r = m_skin.ResultList(static_cast<SkinResultListKey>(list->index));
            m_frameRect = ListFrameRect(r.x, r.y, r.align, r.width, r.height, r.rightGap, r.bottomGap,
                                        client.x, client.y);
        } else {
            const SkinListRecord& r = m_skin.List(static_cast<SkinListKey>(list->index));
            m_frameRect = ListFrameRect(r.x, r.y, r.align, r.width, r.height, r.rightGap, r.bottomGap,
                                        client.x, client.y);
        }
    }
}

void CSkinnedPage::PaintSkinBackground(wxDC& dc, const wxRect& area) {
    const wxSize client = GetClientSize();
    if (m_tiled) {
        const SkinImageRecord& image = DialogImage(m_skin, m_dialog);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        // White shows wherever the image does not cover, and over the whole area when there is no
        // image.
        dc.DrawRectangle(area);
        if (image.bitmap) {
            // Composed for the whole client size whatever part is being painted, since both the
            // stretching and the copies depend on the full height.
            const wxImage tiled = SkinToImage(ComposeTiledBackground(*image.bitmap, client.x, client.y));
            if (tiled.IsOk())
                dc.DrawBitmap(wxBitmap(tiled), 0, 0, false);
        }
    } else {
        CSkinPanel::PaintSkinBackground(dc, area);
    }
    // Skipped when no frame image has loaded or the page leaves no room for it. Drawn after either
    // kind of background, so that it lies on top.
    if (m_frame.width > 0 && m_frameRect.width > 0 && m_frameRect.height > 0) {
        const wxImage frame = SkinToImage(NineSliceCompose(
            m_frame, m_frameGaps, wxSize(m_frameRect.width, m_frameRect.height), SkinRgb(255, 255, 255)));
        if (frame.IsOk())
            dc.DrawBitmap(wxBitmap(frame), m_frameRect.x, m_frameRect.y, false);
    }
}
