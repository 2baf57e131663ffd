#include "uikit/ui_thread.h"

#include <wx/app.h>

void PumpUiEvents() {
    if (!wxTheApp)
        return;
    // Yield dispatches the window system's waiting events (making a loop when none runs yet) and the
    // posted calls; it declines when a yield is already under way further up this thread's stack.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
}
