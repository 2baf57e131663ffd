/*
 * Builds an about dialog from the caller's content: an optional picture beside the text, two links
 * to the maker and an OK button. Nested sizers decide the positions, so the dialog takes its size
 * from what it holds. A modal box keeps the standard closing behaviour, while a modeless one is
 * only hidden.
 */
#include "uikit/about_box.h"

#include "uikit/message_box.h"

#include <string>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

// A label shows its address without the mail scheme (the addresses are ASCII).
CLinkStatic* MakerLink(wxWindow* parent, const std::string& target) {
    // "mailto:" is seven characters long, so substr(7) leaves the bare address as the label, while
    // the link's target keeps the scheme.
    auto* link = new CLinkStatic(parent, wxID_ANY, target.starts_with("mailto:") ? target.substr(7) : target,
                                 wxDefaultPosition, wxSize(240, 16));
    link->SetTarget(target);
    return link;
}

} // namespace

CAboutBox::CAboutBox(wxWindow* parent, const AboutBoxContent& content)
    : wxDialog(parent, wxID_ANY, content.caption, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | (content.stayOnTop ? wxSTAY_ON_TOP : 0)) {
    SetBackgroundColour(*wxWHITE);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxBoxSizer(wxVERTICAL);
    if (!content.name.empty()) {
        auto* name = new wxStaticText(this, wxID_ANY, content.name);
        name->SetFont(name->GetFont().Bold());
        text->Add(name, 0, wxBOTTOM, 8);
    }
    text->Add(new wxStaticText(this, wxID_ANY, content.lines));
    auto* head = new wxBoxSizer(wxHORIZONTAL);
    if (content.picture.IsOk())
        head->Add(new wxStaticBitmap(this, wxID_ANY, content.picture), 0, wxRIGHT, 12);
    head->Add(text, 1);
    column->Add(head, 0, wxALL, 16);
    m_web = MakerLink(this, kMakerWebAddress);
    m_mail = MakerLink(this, kMakerMailAddress);
    column->Add(m_web, 0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    column->Add(m_mail, 0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    m_ok = new wxButton(this, wxID_OK, uikit::OkLabel(), wxDefaultPosition, wxSize(80, 28));
    m_ok->SetDefault();
    column->Add(m_ok, 0, wxALIGN_RIGHT | wxALL, 12);
    // Neither handler calls Skip, so the dialog's own handling of OK and close does not run: the
    // window survives and its owner can show it again.
    if (content.modeless) {
        m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Hide(); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
    }
    // Fitting comes before centring, which needs the final size.
    SetSizerAndFit(column);
    if (parent != nullptr)
        CentreOnParent();
    else
        Centre();
}
