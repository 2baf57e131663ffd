#pragma once

// The date picker of the settings pages: its text follows a format in the system picker's pieces
// (picker_format.h, "yyyy-MM-dd" for instance) whatever the desktop's own date form, and a button drops a
// calendar down; a click on a day takes it, closes the calendar and sends wxEVT_DATE_CHANGED.
//
//     CDatePicker* date = new CDatePicker(page, wxID_ANY, "yyyy-MM-dd");
//     date->SetDate(wxDateTime(14, wxDateTime::Mar, 2027));
//     date->Text();                          // "2027-03-14"

#include <string>
#include <wx/combo.h>
#include <wx/datetime.h>

class wxGenericCalendarCtrl;

class CDatePicker : public wxComboCtrl {
public:
    CDatePicker(wxWindow* parent, wxWindowID id, std::string format, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    // An invalid date is refused (the value stays).
    void SetDate(const wxDateTime& date);
    wxDateTime GetDate() const { return m_value; }
    void SetFormat(std::string format);
    // The text shown: the value in the format.
    std::string Text() const;
    // The drop-down calendar while it is made (it is made the first time it drops down).
    wxGenericCalendarCtrl* Calendar() const;

    // Takes a day as a click in the calendar does: value, text, wxEVT_DATE_CHANGED.
    void Pick(const wxDateTime& date);

private:
    class CPopup;
    void ShowText();

    std::string m_format;
    wxDateTime m_value;
    CPopup* m_popup = nullptr;
};
