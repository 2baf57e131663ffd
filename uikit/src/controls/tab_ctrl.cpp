/*
 * Fills a notebook from page specs until kMaxPages is reached. Specs with no create function, or
 * whose function returns null, are skipped uncounted; a page added to an empty notebook becomes
 * selected.
 */
#include "uikit/tab_ctrl.h"

#include "uikit/skin_draw.h"

CThemeTabCtrl::CThemeTabCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxNotebook(parent, id, pos, size, wxNB_TOP) {}

int CThemeTabCtrl::CreatePages(const std::vector<PageSpec>& pages) {
    int made = 0;
    for (const PageSpec& spec : pages) {
        if (GetPageCount() >= kMaxPages)
            break;
        if (!spec.create)
            continue;
        wxWindow* page = spec.create(this);
        if (page == nullptr)
            continue;
        AddPage(page, SkinText(spec.title), GetPageCount() == 0);
        ++made;
    }
    return made;
}
