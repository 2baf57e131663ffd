/*
 * Turns the controller's notices into what the alert window shows and into lines of the real-time
 * log. OnNotice keeps the notice, adds a found file to the history and fills the alert through
 * Show; the button handlers then act on that state. Two records stay apart: m_alert is the entry
 * on display, which delete and link use, while m_lastNotice is the newest notice, which the
 * exception uses.
 */
#include "detection_alert.h"

#include "common/files.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text_forms.h"

#include <chrono>
#include <utility>

namespace qvmon {

using std::chrono::milliseconds;

void CDetectionAlert::OnNotice(Detection notice, bool found) {
    m_lastNotice = std::move(notice);
    if (found)
        m_history.Add(m_lastNotice.name, m_lastNotice.path);
    Show(m_lastNotice.name, m_lastNotice.path, found ? 1 : 0);
    AppendRealtimeLog(found ? "ID_QVMON_TYPE_FIND" : "ID_QVMON_TYPE_PROTECT",
                      found ? "ID_QVMON_FIND" : "ID_QVMON_PROTECT", m_lastNotice.name);
}

// Kind 0 is a refused open, any other kind a found file. m_alert is filled before the popup is
// told, because the button handlers read their path and link from it later.
void CDetectionAlert::Show(const std::string& name, const std::string& path, int kind) {
    const MonitorPorts& ports = m_context.Ports();
    m_alert.name = name;
    m_alert.link = BoardAddress(name);
    m_alert.path = path;
    if (kind == 0) {
        m_alert.status = m_context.Lang("ID_QVMON_PROTECT_FILE");
        m_alert.deleteShown = false;
        m_shown = true;
        ports.popups->ShowAlert(m_alert, true);
        // m_hoverSeen outlasts a single alert: after a hover, later refused opens arm no timer
        // until OnClose has used up the history and resets the flag.
        if (!m_hoverSeen)
            m_context.Timers().Set(kTimerAlert, milliseconds(5000));
        return;
    }
    // A successful OnDelete leaves the button disabled, so the next found file has to enable it
    // again.
    m_alert.deleteEnabled = true;
    if (ports.host->FileExists(path)) {
        m_alert.status = m_context.Lang("ID_QVMON_FIND_FILE");
        m_alert.deleteShown = true;
        m_shown = true;
        ports.popups->ShowAlert(m_alert, true);
    } else {
        // The file is gone already: nothing to offer, and the alert stays as it was.
        m_alert.deleteShown = false;
        ports.popups->ShowAlert(m_alert, false);
    }
}

void CDetectionAlert::ShowPrevious() {
    if (auto older = m_history.WalkBack())
        Show(older->name, older->path, 1);
}

void CDetectionAlert::OnClose() {
    // While the history has an older entry, closing shows that one instead of hiding the alert.
    if (auto older = m_history.WalkBack()) {
        Show(older->name, older->path, 1);
        return;
    }
    m_history.Clear();
    m_hoverSeen = false;
    m_shown = false;
    m_context.Ports().popups->HideAlert();
}

void CDetectionAlert::OnDelete() {
    // Repair answers 0 for success. It gets the path of the entry on display, which after a walk
    // back is not the last notice's.
    if (m_context.Ports().controller->Repair(m_alert.path) == 0) {
        m_alert.status = m_context.Lang("ID_QVMON_REPAIR_SUCC");
        m_alert.deleteEnabled = false;
    } else {
        m_alert.status = m_context.Lang("ID_QVMON_REPAIR_FAIL");
    }
    m_context.Ports().popups->ShowAlert(m_alert, false);
    ShowPrevious();
}

void CDetectionAlert::OnException() {
    // The exception is the most recently received notice's, whichever entry the alert shows. Allowed, its
    // files open freely and scans pass them by: the user is asked first, with the name and the file that
    // would be allowed, and "no" leaves everything as it was.
    const std::string question =
        m_lastNotice.name + "\n" + m_lastNotice.path + "\n\n" + m_context.Lang("ID_QVMON_EXCEPT_ASK");
    if (!m_context.Ports().popups->Ask(question, m_context.Title())) {
        m_context.Log("not allowed (the question was answered no): " + m_lastNotice.name);
        return;
    }
    m_context.Ports().controller->ExceptAdd(m_lastNotice.name, m_lastNotice.path);
    m_settings.WriteScanExcept();
    m_shown = false;
    m_context.Ports().popups->HideAlert();
}

void CDetectionAlert::OnLink() {
    m_context.Ports().host->OpenAddress(m_alert.link);
}

void CDetectionAlert::OnHover() {
    // Killing the timer stops a pending hide; the flag keeps the next Show from arming a new one.
    m_context.Timers().Kill(kTimerAlert);
    m_hoverSeen = true;
}

void CDetectionAlert::OnTimeout() {
    m_context.Timers().Kill(kTimerAlert);
    m_shown = false;
    m_context.Ports().popups->HideAlert();
}

void CDetectionAlert::AppendRealtimeLog(std::string_view typeKey, std::string_view messageKey,
                                        std::string_view name) {
    const MonitorEnvironment& env = m_context.Env();
    std::string message = std::string(name) + m_context.Lang(messageKey);
    // At most 255 bytes are logged: a name of 250 bytes with a text of 20 makes 270, and the last
    // 15 are cut.
    if (message.size() > 255)
        message.resize(255);
    auto file = common::ProgramFolderFile(common::AppendPathSeparator(env.programFolder, true) + "Log",
                                          m_context.Lang("ID_REPORT_REALTIME_FILE"));
    if (!file) {
        m_context.Log("the real-time log is not named in the language file (ID_REPORT_REALTIME_FILE)");
        return;
    }
    auto written = common::AppendLogLine(*file, common::FormatLocalDateTime(env.langFile),
                                         m_context.Lang(typeKey), message, env.programFolder);
    if (!written)
        m_context.Log("real-time log line lost: " + written.error().message());
}

} // namespace qvmon
