#pragma once

// The target's program windows on the host's display (library platform_desktop, which links X11; the rest
// of the platform needs no display).
//
//     int asked = QV_TRY(desktop::close_program_windows(resolver, "IEXPLORE.EXE"));
//
// Wine shows a Windows program's top-level windows as X11 windows that carry the process id
// (_NET_WM_PID); the window manager's close request (WM_DELETE_WINDOW) reaches the program as WM_CLOSE.

#include "support/result.h"

#include <string_view>

namespace qv::platform::path {
class Resolver;
}

namespace qv::platform::desktop {

// Asks every top-level window of a process of the target whose image file is named `image_name` (without
// regard to case) to close, as the close box does; windows of other processes, of processes outside the
// target, or without an id are left alone. Returns how many windows were asked; it does not wait for them.
// NotFound when there is no display ($DISPLAY unset or not reachable).
qv::Result<int> close_program_windows(path::Resolver& resolver, std::string_view image_name);

} // namespace qv::platform::desktop
