/*
 * A read-only combo control that shows a date as formatted text and drops down a calendar to
 * change it. The picker holds the date; the popup reads it when it opens and hands a clicked day
 * back through Pick. Setting the date from code only refreshes the text, whereas a pick by the
 * user also sends wxEVT_DATE_CHANGED.
 */
#include "uikit/date_picker.h"

#include "uikit/picker_format.h"

#include <wx/calctrl.h>
#include <wx/dateevt.h>
#include <wx/generic/calctrlg.h>

namespace {

PickerTime TimeOf(const wxDateTime& date) {
    PickerTime t;
    t.year = date.GetYear();
    // wxDateTime counts months from 0, PickerTime from 1: January arrives as 0 and becomes 1.
    t.month = static_cast<int>(date.GetMonth()) + 1;
    t.day = date.GetDay();
    t.hour = date.GetHour();
    t.minute = date.GetMinute();
    t.second = date.GetSecond();
    return t;
}

} // namespace

// The calendar that drops down. The generic calendar is used on every desktop, so a click on a day is
// seen the same way everywhere (a native one reports month changes as selections too).
class CDatePicker::CPopup : public wxGenericCalendarCtrl, public wxComboPopup {
public:
    explicit CPopup(CDatePicker& owner) : m_owner(owner) {}
    using wxGenericCalendarCtrl::Create;

    bool Create(wxWindow* parent) override {
        if (!wxGenericCalendarCtrl::Create(parent, wxID_ANY, m_owner.GetDate(), wxPoint(0, 0), wxDefaultSize,
                                           static_cast<long>(wxCAL_SHOW_HOLIDAYS) | wxBORDER_SIMPLE))
            return false;
        // Only a release over a valid day picks; clicks elsewhere, such as on the month controls,
        // are skipped on to the calendar. The popup is dismissed before Pick, so it is already
        // closed when the handlers of the change event run.
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            wxDateTime day;
            if (HitTest(e.GetPosition(), &day) == wxCAL_HITTEST_DAY && day.IsValid()) {
                Dismiss();
                m_owner.Pick(day);
                return;
            }
            e.Skip();
        });
        return true;
    }
    wxWindow* GetControl() override { return this; }
    // Nothing to take over from the text: the owner's date is the source, and OnPopup copies it
    // into the calendar.
    void SetStringValue(const wxString&) override {}
    wxString GetStringValue() const override { return wxString::FromUTF8(m_owner.Text()); }
    // The calendar window is kept between openings, so a date set meanwhile has to be copied in
    // each time it opens.
    void OnPopup() override {
        if (m_owner.GetDate().IsValid())
            SetDate(m_owner.GetDate());
    }
    // At least as wide as the combo asks, but with the calendar's own height: a best size of 180
    // by 150 and a minimum of 220 give 220 by 150.
    wxSize GetAdjustedSize(int minWidth, int, int) override {
        const wxSize best = GetBestSize();
        return {std::max(best.x, minWidth), best.y};
    }

private:
    CDatePicker& m_owner;
};

CDatePicker::CDatePicker(wxWindow* parent, wxWindowID id, std::string format, const wxPoint& pos,
                         const wxSize& size)
    : wxComboCtrl(parent, id, wxEmptyString, pos, size, wxCB_READONLY), m_format(std::move(format)),
      m_value(wxDateTime::Today()) {
    // The combo control takes the popup over and deletes it; m_popup is only a way to reach it.
    m_popup = new CPopup(*this);
    SetPopupControl(m_popup);
    ShowText();
}

// An invalid date is ignored and the previous one stays, so the text can always be formatted. No
// event is sent.
void CDatePicker::SetDate(const wxDateTime& date) {
    if (!date.IsValid())
        return;
    m_value = date;
    ShowText();
}

void CDatePicker::SetFormat(std::string format) {
    m_format = std::move(format);
    ShowText();
}

std::string CDatePicker::Text() const {
    return FormatPickerText(m_format, TimeOf(m_value));
}

// The combo may create the calendar window late, so this gives null until that has happened.
wxGenericCalendarCtrl* CDatePicker::Calendar() const {
    return m_popup != nullptr && m_popup->IsCreated() ? static_cast<wxGenericCalendarCtrl*>(m_popup)
                                                      : nullptr;
}

void CDatePicker::Pick(const wxDateTime& date) {
    if (!date.IsValid())
        return;
    m_value = date;
    ShowText();
    // Sent after the value and the text are updated, so a handler that reads the picker sees the
    // new date.
    wxDateEvent changed(this, m_value, wxEVT_DATE_CHANGED);
    ProcessWindowEvent(changed);
}

void CDatePicker::ShowText() {
    SetText(wxString::FromUTF8(Text()));
}
