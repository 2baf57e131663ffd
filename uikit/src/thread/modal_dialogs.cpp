#include "uikit/modal_dialogs.h"

#include "uikit/ui_asker.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>

namespace {

class CModalDialogWatch : public wxModalDialogHook {
public:
    bool watching = false;
    bool ending = false;
    std::vector<wxDialog*> open; // in opening order
    std::vector<std::function<void()>> then;

protected:
    int Enter(wxDialog* dialog) override {
        if (ending)
            return wxID_CANCEL;
#ifdef __WXGTK__
        // GTK's message box runs gtk_dialog_run(), a loop EndModal does not reach.
        if (auto* native = wxDynamicCast(dialog, wxMessageDialog))
            return ShowEndable(*native);
#endif
        open.push_back(dialog);
        return wxID_NONE;
    }

    void Exit(wxDialog* dialog) override {
        if (auto it = std::find(open.rbegin(), open.rend(), dialog); it != open.rend())
            open.erase(std::next(it).base());
        if (ending && !open.empty()) {
            wxTheApp->CallAfter([this] { EndOpen(); });
            return;
        }
        if (ending && open.empty() && !then.empty()) {
            // Posted: the dialog's caller still runs on this stack and must return first.
            for (auto& step : std::exchange(then, {}))
                wxTheApp->CallAfter(std::move(step));
        }
    }

public:
    // Ends the open dialogs. A dialog that ended while a box of its own ran on top of it (the scan's
    // loading dialog under the scan's end box) is no longer modal, yet its loop keeps running: the box's
    // end consumed that loop's exit. It is the active loop once the box has returned, and is ended so.
    void EndOpen() {
        bool ended = false;
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if ((*it)->IsModal()) {
                (*it)->EndModal(wxID_CANCEL);
                ended = true;
            }
        if (ended || open.empty())
            return;
        wxEventLoopBase* active = wxEventLoopBase::GetActive();
        if (active != nullptr && active != wxTheApp->GetMainLoop() && active->IsRunning())
            active->Exit(wxID_CANCEL);
    }

private:
    static int ShowEndable(const wxMessageDialog& native) {
        wxGenericMessageDialog box(native.GetParent(), native.GetMessage(), native.GetCaption(),
                                   native.GetMessageDialogStyle());
        box.SetExtendedMessage(native.GetExtendedMessage());
        if (native.HasCustomLabels()) {
            box.SetYesNoCancelLabels(native.GetYesLabel(), native.GetNoLabel(), native.GetCancelLabel());
            box.SetOKLabel(native.GetOKLabel());
            box.SetHelpLabel(native.GetHelpLabel());
        }
        return box.ShowModal();
    }
};

CModalDialogWatch& Watch() {
    static CModalDialogWatch watch;
    return watch;
}

} // namespace

namespace uikit {

void WatchModalDialogs() {
    CModalDialogWatch& watch = Watch();
    if (watch.watching)
        return;
    watch.watching = true;
    watch.Register();
}

int OpenModalDialogs() {
    return static_cast<int>(Watch().open.size());
}

void EndModalDialogsThen(std::function<void()> then) {
    CModalDialogWatch& watch = Watch();
    watch.ending = true;
    // A worker waiting on a question not yet shown (or on a window that went) is answered "no" now.
    CloseEveryAsker();
    if (watch.open.empty()) {
        if (then)
            then();
        return;
    }
    if (then)
        watch.then.push_back(std::move(then));
    watch.EndOpen();
}

bool EndingOnCloseCode() {
    return Watch().ending;
}

} // namespace uikit
