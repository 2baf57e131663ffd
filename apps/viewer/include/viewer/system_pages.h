#pragma once

// The multimedia page (the host's sound cards on PCI, HD Audio included) and the system DLL page (the
// libraries of the target's system folder with version, size, description and creation time).
//
//     PageContent sound = viewer::MultimediaContent(viewer::ReadSoundCards("/proc", "/sys"), "/proc");
//     PageContent dlls = viewer::SystemDllContent(resolver, "C:\\windows\\system32");

#include "platform/registry.h"
#include "viewer/page_table.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::path {
class Resolver;
}

namespace viewer {

// The cards of <proc>/asound/cards whose device (<sys>/class/sound/card<N>/device) sits on a PCI bus, by
// their long names, in card order.
std::vector<std::string> ReadSoundCards(const std::string& proc_root, const std::string& sys_root);
// `proc_root` only for the status: a host without <proc>/asound has no sound support at all.
PageContent MultimediaContent(const std::vector<std::string>& cards, const std::string& proc_root);

// "2007-03-04 오후 01:05" of a FILETIME, not converted to local time; empty when it cannot be shown.
std::string DllDateText(std::uint64_t filetime);

// Every "*.dll" of the folder (any case) with its FileVersion, size, FileDescription and creation time.
PageContent SystemDllContent(qv::platform::path::Resolver& resolver, std::string_view system_folder);

// Fills page 4 (DLLs, from the target: WINEPREFIX, else ~/.wine) or 8 (multimedia); false for others.
bool FillSystemPage(int page, const std::string& proc_root, const std::string& sys_root,
                    const qv::platform::registry::Registry* registry, PageContent& content);

} // namespace viewer
