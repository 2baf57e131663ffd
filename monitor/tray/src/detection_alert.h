#pragma once

// The detection alert (codes 201 and 202): what it shows (AlertView), its history of found files and the
// walk back after a delete or close, when it hides by itself (timer 4, until the mouse came over it), the
// delete of the file, and the exception of the last notice, asked first. Each notice is also a line of the
// real-time log.
//
//     CDetectionAlert alert(context, settings);
//     alert.OnNotice(notice, true);    // code 202
//     alert.OnDelete();                // its button

#include "monitor_context.h"
#include "monitor_settings.h"
#include "qvmon/alert_model.h"

#include <string>
#include <string_view>

namespace qvmon {

class CDetectionAlert {
public:
    CDetectionAlert(CMonitorContext& context, CMonitorSettings& settings)
        : m_context(context), m_settings(settings) {}

    // A notice of the controller: found (202, kept in the history, its file offered for deletion) or
    // protected (201, an open refused).
    void OnNotice(Detection notice, bool found);
    void OnClose();
    void OnDelete();
    void OnException();
    void OnLink();
    // The mouse came over the alert: it no longer hides by itself.
    void OnHover();
    // Timer 4: the alert hides.
    void OnTimeout();

    const AlertView& View() const { return m_alert; }
    bool Shown() const { return m_shown; }
    const CAlertHistory& History() const { return m_history; }

private:
    void Show(const std::string& name, const std::string& path, int kind);
    void ShowPrevious();
    void AppendRealtimeLog(std::string_view typeKey, std::string_view messageKey, std::string_view name);

    CMonitorContext& m_context;
    CMonitorSettings& m_settings;
    Detection m_lastNotice;
    CAlertHistory m_history;
    AlertView m_alert;
    bool m_shown = false;
    bool m_hoverSeen = false;
};

} // namespace qvmon
