#include "filesecret/about_box.h"

#include "uikit/link_static.h"

#include <string>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

wxString U(const char* utf8) {
    return wxString::FromUTF8(utf8);
}

// A label shows its address without the mail scheme (the texts are ASCII, so code page 949 as they are).
std::string LinkText(const std::string& target) {
    return target.starts_with("mailto:") ? target.substr(7) : target;
}

} // namespace

CFileSecretAboutDlg::CFileSecretAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, U("MORVA 파일보안 정보"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    SetBackgroundColour(*wxWHITE);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* name = new wxStaticText(this, wxID_ANY, U("MORVA 파일보안 (QvFileSecret)"));
    name->SetFont(name->GetFont().Bold());
    column->Add(name, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    column->Add(new wxStaticText(this, wxID_ANY, wxString()), 0, wxLEFT | wxRIGHT, 16);
    column->Add(new wxStaticText(this, wxID_ANY,
                                 U("파일을 암호화하여 실행파일 하나로 묶고,\n필요 없는 파일은 복구할 수 없게 "
                                   "삭제합니다.")),
                0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    m_web = new CLinkStatic(this, wxID_ANY, LinkText(filesecret::kAboutWebTarget), wxDefaultPosition,
                            wxSize(240, 16));
    m_web->SetTarget(filesecret::kAboutWebTarget);
    m_mail = new CLinkStatic(this, wxID_ANY, LinkText(filesecret::kAboutMailTarget), wxDefaultPosition,
                             wxSize(240, 16));
    m_mail->SetTarget(filesecret::kAboutMailTarget);
    column->Add(m_web, 0, wxLEFT | wxRIGHT, 16);
    column->Add(m_mail, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    m_ok = new wxButton(this, wxID_OK, U("확인"), wxDefaultPosition, wxSize(80, 28));
    m_ok->SetDefault();
    column->Add(m_ok, 0, wxALIGN_RIGHT | wxALL, 12);
    SetSizerAndFit(column);
    CentreOnParent();
}
