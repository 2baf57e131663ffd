#include "viewer/page_fill.h"

#include "viewer/activex_pages.h"
#include "viewer/installed_programs.h"
#include "viewer/internet_pages.h"
#include "viewer/network_page.h"
#include "viewer/process_page.h"
#include "viewer/service_pages.h"
#include "viewer/startup_entries.h"
#include "viewer/system_pages.h"

namespace viewer {

bool FillPage(int page, const HardwareSources& sources, PageContent& content) {
    return FillHardwarePage(page, sources, content) || FillServicePage(page, content) ||
           FillSystemPage(page, sources.proc_root, sources.sys_root, content) ||
           FillProcessPage(page, content) || FillInstalledPage(page, content) ||
           FillStartupPage(page, content) || FillInternetComponentPage(page, content) ||
           FillInternetTracePage(page, content) || FillNetworkPage(page, HostNetworkSources(), content);
}

} // namespace viewer
