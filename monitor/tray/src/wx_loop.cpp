// qvmon in the wx loop: the tray icon (wxTaskBarIcon), its menu and animation, balloons as desktop
// notifications, and a timer that answers the endpoint and fires the core's timers.
#include "popup_windows.h"
#include "program.h"
#include "qvmon/monitor_client.h"
#include "uikit/menu_ids.h"
#include "uikit/message_box.h"
#include "uikit/modal_dialogs.h"
#include "uikit/program_start.h"
#include "uikit/skin_draw.h"

#include <cstdio>
#include <cstdlib>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>
#include <wx/timer.h>

namespace qvmon {

namespace {

// Turns the drawn icon into a wx bitmap: each 32-bit pixel is split into the colour and alpha
// values wxImage stores apart.
wxBitmap IconBitmap(int id) {
    constexpr int size = 22;
    const IconArt art = DrawTrayIcon(id, size);
    wxImage image(size, size);
    // A new wxImage has no alpha channel, and SetAlpha needs one.
    image.InitAlpha();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = art.argb[static_cast<size_t>(y * size + x)];
            // For the running green 0xFF1E9E3A this gives red 0x1E, green 0x9E and blue 0x3A, with
            // alpha 0xFF below. Pixels outside the badge are 0 and so fully transparent.
            image.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            image.SetAlpha(x, y, (p >> 24) & 0xFF);
        }
    return wxBitmap(image);
}

// The tray icon as the core's port. Tip and icon id are remembered even while the icon is hidden,
// so Show can bring back the latest ones. Mouse and menu events go to the core only while SetCore
// has given one.
class CSystemTray : public wxTaskBarIcon, public TrayPort {
public:
    CSystemTray() {
        Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) {
            if (m_core)
                m_core->OnMenuCommand(32771);
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
            // The menu was built with ids from WxMenuId; MenuCommand turns them back into the
            // core's command ids.
            if (m_core)
                m_core->OnMenuCommand(uikit::MenuCommand(event.GetId()));
        });
        m_animation.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { StepAnimation(); });
    }
    ~CSystemTray() override { m_animation.Stop(); }
    void SetCore(CMonitorCore* core) { m_core = core; }

    bool Create(const std::string& tip, int icon) override {
        m_tip = SkinText(tip);
        m_icon = icon;
        m_hidden = false;
        return wxTaskBarIcon::SetIcon(IconBitmap(icon), m_tip);
    }
    bool Show() override {
        if (!m_hidden)
            return true;
        // Hidden stays true when wx refuses the icon, so a later Show tries again.
        m_hidden = !wxTaskBarIcon::SetIcon(IconBitmap(m_icon), m_tip);
        return !m_hidden;
    }
    bool Hide() override {
        if (m_hidden)
            return true;
        m_hidden = wxTaskBarIcon::RemoveIcon();
        return m_hidden;
    }
    bool Remove() override {
        m_animation.Stop();
        return Hide();
    }
    bool SetIcon(int icon) override {
        m_icon = icon;
        // While hidden only the id is stored and success is reported, since handing the icon to wx
        // would make it visible again.
        return m_hidden || wxTaskBarIcon::SetIcon(IconBitmap(icon), m_tip);
    }
    bool Animate(std::chrono::milliseconds interval, int seconds) override {
        // A running animation is ended first, which puts its saved icon back. Otherwise m_saved
        // below would take one of the animation's frames as the icon to return to.
        StopAnimation();
        m_saved = m_icon;
        m_frame = 0;
        m_animationEnd = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        return m_animation.Start(static_cast<int>(interval.count()));
    }
    void StopAnimation() override {
        m_animation.Stop();
        // m_saved has a value only from Animate until the icon is restored, so a second call
        // changes nothing.
        if (m_saved) {
            SetIcon(*m_saved);
            m_saved.reset();
        }
    }
    bool SetTip(const std::string& tip) override {
        m_tip = SkinText(tip);
        // wxTaskBarIcon takes the tip only together with an icon, so the current icon is set
        // again.
        return m_hidden || wxTaskBarIcon::SetIcon(IconBitmap(m_icon), m_tip);
    }
    bool ShowBalloon(const std::string& text, const std::string& title, int seconds) override {
        wxNotificationMessage balloon(SkinText(title), SkinText(text));
        balloon.SetFlags(wxICON_INFORMATION);
        return balloon.Show(seconds);
    }

protected:
    // wx calls this for each opening of the menu and deletes the menu afterwards. Building it anew
    // keeps the pause item's text in step with the protection state.
    wxMenu* CreatePopupMenu() override {
        if (!m_core)
            return nullptr;
        auto* menu = new wxMenu;
        for (const auto& item : m_core->Menu()) {
            if (item.id == 0)
                menu->AppendSeparator();
            else
                menu->Append(uikit::WxMenuId(item.id), SkinText(item.text));
        }
        return menu;
    }

private:
    void StepAnimation() {
        // The end is noticed only on a tick, so the last frame may stay up to one interval past
        // the time asked for.
        if (std::chrono::steady_clock::now() > m_animationEnd) {
            StopAnimation();
            return;
        }
        // The frames run 1, 2, 3, 0: the first tick shows kIconRunning + 1 and the fourth is back
        // at kIconRunning. The four icon ids must therefore follow one another.
        m_frame = (m_frame + 1) % 4;
        SetIcon(kIconRunning + m_frame);
    }

    CMonitorCore* m_core = nullptr;
    wxString m_tip;
    int m_icon = kIconRunning;
    bool m_hidden = true;
    wxTimer m_animation;
    std::optional<int> m_saved;
    int m_frame = 0;
    std::chrono::steady_clock::time_point m_animationEnd;
};

// Popups as windows, with the text port beside them for the record. The alert and watch windows
// exist only between Attach and Detach; outside that time showing or hiding them does nothing,
// while Message and Ask work without them.
class WindowPopups : public PopupPort {
public:
    explicit WindowPopups(PopupPort& text) : m_text(text) {}
    void Attach(CMonitorCore& core, const std::string& langFile) {
        m_alert = new CAlertWindow(core, langFile);
        m_watch = new CWatchWindow(core, langFile);
    }
    void Detach() {
        for (wxWindow* w : {static_cast<wxWindow*>(m_alert), static_cast<wxWindow*>(m_watch),
                            static_cast<wxWindow*>(m_about)})
            if (w)
                w->Destroy();
        m_alert = nullptr;
        m_watch = nullptr;
        m_about = nullptr;
    }
    void Message(const std::string& text, const std::string& caption) override {
        m_text.Message(text, caption);
        // Start-up failures: no window of ours is shown, so the box stands on its own in the screen's middle.
        uikit::Tell(nullptr, SkinText(text), SkinText(caption));
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        // Before Attach m_alert is null, and the question then has no parent window.
        const bool yes = uikit::AskYesNo(m_alert, SkinText(text), SkinText(caption));
        std::fprintf(stderr, "qvmon: %s: %s -> %s\n", caption.c_str(), text.c_str(), yes ? "yes" : "no");
        return yes;
    }
    void ShowAlert(const AlertView& view, bool show) override {
        if (m_alert)
            m_alert->Show(view, show);
    }
    void HideAlert() override {
        if (m_alert)
            m_alert->Hide();
    }
    void ShowWatch(const WatchView& view) override {
        // Standard error keeps a line of every change shown.
        m_text.ShowWatch(view);
        if (m_watch)
            m_watch->Show(view);
    }
    void HideWatch() override {
        if (m_watch)
            m_watch->Hide();
    }
    void ShowAbout(const std::string& title, const std::string& lines) override {
        // Made on the first call and kept until Detach; later calls show and raise the same box.
        if (!m_about)
            m_about = new CAboutBox(nullptr, MonitorAboutContent(title, lines));
        m_about->Show();
        m_about->Raise();
    }

private:
    PopupPort& m_text;
    CAlertWindow* m_alert = nullptr;
    CWatchWindow* m_watch = nullptr;
    CAboutBox* m_about = nullptr;
};

} // namespace

// Returns false when no box could be shown, either for want of a display or because the toolkit
// did not start.
bool TellWithWindows(const std::string& text, const std::string& caption, int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    // The box is the program's one window: GTK's own windows take its caption.
    uikit::CWindowToolkit toolkit("qvmon", argc > 0 ? argv[0] : "qvmon", {.caption = SkinText(caption)});
    if (!toolkit)
        return false;
    uikit::Tell(nullptr, SkinText(text), SkinText(caption));
    return true;
}

// Runs the whole program in the wx loop. An empty result means that no display or toolkit was
// there and the core was not started; otherwise the value is the exit code, 0 after a normal run
// and 1 when the endpoint could not be opened.
std::optional<int> RunWithWindows(ProgramParts& parts, int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return std::nullopt;
    // A failed toolkit check is logged; a modal assert box would stop the endpoint.
    wxSetAssertHandler(
        [](const wxString& file, int line, const wxString&, const wxString& cond, const wxString& msg) {
            std::fprintf(stderr, "qvmon: toolkit check failed at %s:%d: %s %s\n", file.utf8_str().data(),
                         line, cond.utf8_str().data(), msg.utf8_str().data());
        });
    // Code 200 ends the program whatever dialog is open.
    uikit::CWindowToolkit toolkit("qvmon", argc > 0 ? argv[0] : "qvmon",
                                  {.caption = SkinText(qvmon::MonitorTitle(parts.env.langFile)),
                                   .watchModalDialogs = true,
                                   .imageHandlers = true});
    if (!toolkit)
        return std::nullopt;
    // By default wx leaves its loop when the last top-level window is deleted; here the tray must
    // live on without one.
    wxTheApp->SetExitOnFrameDelete(false);

    int code = 0;
    {
        // Tray and popups are declared before the core, which holds pointers to them, so they are
        // destroyed after it.
        CSystemTray tray;
        WindowPopups popups(parts.textPopups);
        // CallAfter queues the work for the loop's thread, so it may be posted from another thread
        // and still touch windows.
        parts.tasks.SetPoster([](std::function<void()> work) { wxTheApp->CallAfter(std::move(work)); });
        CMonitorCore core(parts.env, MonitorPorts{&parts.controller,
                                                  &tray,
                                                  &popups,
                                                  &parts.peers,
                                                  &parts.host,
                                                  &parts.tasks,
                                                  &parts.clock,
                                                  {}});
        tray.SetCore(&core);
        core.Initialise(parts.mode);
        // The windows need the core, so they come after it. A message during Initialise still
        // appears, as its box needs neither of them.
        popups.Attach(core, parts.env.langFile);
        auto window = OpenEndpoint(core);
        if (!window) {
            code = 1;
        } else {
            // The endpoint is answered and the core's timers fired from one short timer of the loop.
            wxTimer pump;
            pump.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                // Codes are answered before the timers fire, so an end they cause is seen by Ended
                // in this same tick.
                window->dispatch_pending();
                core.Tick();
                // The loop is left only after open modal dialogs have ended, as each runs a loop
                // of its own inside this one. The second test keeps the ticks that follow every 20
                // ms from asking again while that is under way.
                if (core.Ended() && !uikit::EndingOnCloseCode())
                    uikit::EndModalDialogsThen([] { wxTheApp->ExitMainLoop(); });
            });
            pump.Start(20);
            toolkit.Run();
            pump.Stop();
        }
        // The tray lets go of the core first, so a late click finds none. The popup windows go
        // while the core they were given still exists, and the poster is taken away because the
        // loop no longer runs posted work.
        tray.SetCore(nullptr);
        tray.Remove();
        popups.Detach();
        parts.tasks.SetPoster({});
        FinishProgram(parts);
    }
    return code;
}

} // namespace qvmon
