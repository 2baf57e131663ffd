#pragma once

// QvCfg's window: the category list, the general, scan, schedule and real-time pages, and OK, Cancel, Apply
// and Default. Every rule is config_core's (config_dialog.h, settings_table.h, allowed_list.h); the window
// reads the pages when it opens, carries clicks out on them and hands them to the transactions. The scan
// page's allowed-malware list is CAllowMalwarePanel, bound to the exception-list library.
//
//     ConfigWindowOptions options{...};          // registry, program folder, texts, ports
//     CConfigDialog dialog(nullptr, std::move(options));
//     dialog.ShowModal();                         // tests Show() it and press its buttons
//
// Questions and messages go through the options' ports, so no test opens a modal window.

#include "config/allowed_list.h"
#include "config/config_dialog.h"
#include "config/settings_table.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/timer.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class CDatePicker;
class CSkinButton;
class wxListCtrl;
class wxListEvent;
class wxRadioButton;
class wxSimplebook;
class wxSizer;
class wxSpinButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

struct ConfigWindowOptions {
    const qv::platform::registry::Registry* registry = nullptr; // the target's; outlives the window
    std::string programFolder;                                  // ends in "/"; the task program, libViZiv.so
    std::string configFile;                                     // QvCfg.ini
    std::string langFile;
    int startPage = 0; // SelectStartTab's number
    config::DialogPorts ports;
    // The entry dialog (CAllowEntryDialog): the explanation and the name it opens with; nothing on Cancel.
    std::function<std::optional<std::string>(const std::string& text, const std::string& name)> askName;
    // An information message (text, caption), and a failure the user must see.
    std::function<void(const std::string& text, const std::string& caption)> inform;
    std::function<void(const std::string& text)> showError;
};

// The allowed-malware list page: the names, add, change and delete. The library is told only at the
// hand-over (OK, Apply, Default).
class CAllowMalwarePanel : public wxPanel {
public:
    CAllowMalwarePanel(wxWindow* parent, const ConfigWindowOptions& options);

    // Reads the library's list (when it loads) into the list.
    void LoadList();
    // The hand-over of the settings' write: nothing without the library's Aaw_Init and Aaw_Add.
    qv::Result<void> HandOver() const;
    // The list and its three buttons follow SCAN_EXCEPT; the names stay.
    void EnableList(bool on);

    void Add();
    void Change();
    void Delete();

    const config::CAllowedList& List() const { return m_list; }
    wxListCtrl* ListCtrl() const { return m_listCtrl; }
    CSkinButton* AddButton() const { return m_add; }
    CSkinButton* ChangeButton() const { return m_change; }
    CSkinButton* DeleteButton() const { return m_delete; }
    bool LibraryLoaded() const { return m_library && m_library->Loaded(); }

private:
    long Selected() const;
    void ShowNames();
    bool TellNoSelection();

    const ConfigWindowOptions& m_options;
    std::unique_ptr<common::CExceptionLibrary> m_library;
    config::AllowedListLibrary m_entryPoints;
    config::CAllowedList m_list;
    wxListCtrl* m_listCtrl = nullptr;
    CSkinButton* m_add = nullptr;
    CSkinButton* m_change = nullptr;
    CSkinButton* m_delete = nullptr;
};

// The entry dialog of the allowed list, titled "검사 제외 등록" whatever the language file says: the
// explanation, the name (at most 30 characters), OK only while the name is not empty.
class CAllowEntryDialog : public wxDialog {
public:
    CAllowEntryDialog(wxWindow* parent, const std::string& text, const std::string& name);
    std::string Name() const;
    wxTextCtrl* NameCtrl() const { return m_name; }
    wxButton* OkButton() const { return m_ok; }

private:
    wxTextCtrl* m_name = nullptr;
    wxButton* m_ok = nullptr;
};

class CConfigDialog : public wxDialog {
public:
    CConfigDialog(wxWindow* parent, ConfigWindowOptions options);
    ~CConfigDialog() override;

    // The buttons' work; OK and Cancel end the dialog (a modeless one is hidden).
    void Ok();
    void Apply();
    void Default();
    void Cancel();

    // The page shown: 0 general, 1 scan, 2 schedule, 3 real-time (the start numbers 3 and 4).
    int ShownPage() const;
    // The category list's selected row, -1 for none.
    long SelectedCategory() const;
    // The pages as the controls show them now.
    config::Pages PagesShown() const;
    bool IsEnded() const { return m_ended; }
    int EndCode() const { return m_endCode; }

    struct ScheduleControls {
        wxCheckBox* feature = nullptr;
        wxRadioButton* kinds[4] = {};
        CDatePicker* date = nullptr; // "yyyy-MM-dd"
        wxChoice* week = nullptr;
        wxChoice* amPm = nullptr;
        wxSpinCtrl* hour = nullptr;
        wxSpinCtrl* minute = nullptr;
    };
    struct Controls {
        wxListCtrl* categories = nullptr;
        wxButton *ok = nullptr, *cancel = nullptr, *apply = nullptr, *defaults = nullptr;
        // general
        wxTextCtrl* keepDays = nullptr;
        wxSpinButton* keepDaysSpin = nullptr;
        wxTextCtrl* reportSize = nullptr;
        wxSpinButton* reportSizeSpin = nullptr;
        wxCheckBox* updateAfterView = nullptr;
        wxCheckBox* startPageUse = nullptr;
        wxTextCtrl* startPageUrl = nullptr;
        wxButton *currentPage = nullptr, *blankPage = nullptr;
        wxCheckBox* scanAfterShutdown = nullptr;
        ScheduleControls shutdown;
        // scan
        wxCheckBox *autoRepair = nullptr, *quarantine = nullptr, *allFileScan = nullptr,
                   *scanExcept = nullptr;
        CAllowMalwarePanel* allowed = nullptr;
        // schedule
        ScheduleControls schedule;
        // real-time
        wxCheckBox* regmon = nullptr;
        wxCheckBox* protect[4] = {}; // PROTECT_RUN, _BHO, _IE, _OTHER
        wxStaticText* protectNotes[4] = {};
    };
    const Controls& Ctrls() const { return m_c; }

    // What the check boxes do when clicked (the window binds them; tests may call them as a click would).
    void ShowPage(int page);

private:
    wxWindow* MakeGeneralPage(wxWindow* parent);
    wxWindow* MakeScanPage(wxWindow* parent);
    wxWindow* MakeSchedulePage(wxWindow* parent);
    wxWindow* MakeRealtimePage(wxWindow* parent);
    wxWindow* MakeRealtimeChecks(wxWindow* parent);
    wxSizer* MakeScheduleGroup(wxWindow* parent, const wxString& title, const wxString& feature,
                               ScheduleControls& controls, wxCheckBox** extraCheck, const wxString& extra);
    void ShowValues();
    void ShowSchedule(const ScheduleControls& controls, const config::Schedule& schedule);
    config::Schedule ScheduleShown(const ScheduleControls& controls) const;
    void ApplyEnabling(const ScheduleControls& controls);
    void ApplyRealtimeEnabling();
    void OnTimer(wxTimerEvent&);
    void OnCategory(wxListEvent&);
    void End(int code);
    void Report(const qv::Result<void>& result);
    config::DialogPorts Ports() const;

    ConfigWindowOptions m_options;
    config::Pages m_pages;
    Controls m_c;
    wxSimplebook* m_book = nullptr;
    wxTimer m_timer;
    bool m_ended = false;
    int m_endCode = 0;
};
