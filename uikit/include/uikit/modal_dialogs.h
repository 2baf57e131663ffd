#pragma once

// The one ending of a window program on its close code, whatever dialog is open. A modal dialog runs a
// loop of its own: a program that closed its window from inside that loop hid the window and kept the
// dialog and the process alive, until a person answered a box nobody saw (the updater waits on exactly
// that before it replaces the program's files).
//
//     uikit::WatchModalDialogs();                 // once, right after the toolkit starts
//     ...
//     case COPYDATA_CLOSE:                        // on the interface thread
//         uikit::EndModalDialogsThen([this] { RunClosingProcedure(); Close(true); });
//
// Every modal dialog is known from its opening to its end through the toolkit's modal hook. A native
// message box (the toolkit's wxMessageBox on GTK runs a loop nothing else can end) is shown as the
// toolkit's own message dialog with the same text, caption, buttons and labels, which can be ended.

#include <functional>

namespace uikit {

// Starts the watch of modal dialogs for the process; later calls do nothing. A dialog opened before the
// first call is not known and cannot be ended.
void WatchModalDialogs();

// How many modal dialogs are open now (nested ones counted each).
int OpenModalDialogs();

// Ends every open modal dialog, the innermost first, as if cancelled (a question is answered "no"), lets no
// modal dialog open from then on (each returns wxID_CANCEL at once), closes every uikit::CUiAsker (a worker
// waiting on a question is answered "no", uikit/ui_asker.h), and runs `then` on the interface
// thread once the last of them has returned to its caller: at once when none is open, else posted from
// the end of the outermost one. Every call's `then` runs, in the order of the calls. Call it on the
// interface thread.
void EndModalDialogsThen(std::function<void()> then);

// True once EndModalDialogsThen was called: the program is ending on its close code.
bool EndingOnCloseCode();

} // namespace uikit
