#pragma once

// The start-up programs page's wx layer: the list of IDD_TQ_STARTUP_DIALOG with every program the target
// starts at log-on (startup_programs.h), the refresh and remove buttons and the context menu. A removal
// that fails keeps its row, marked, and says why.
//
//     qvmain::CStartupPage startup(page, options);   // page: CSkinnedPage(SkinDialog::Startup)
//     startup.ListStartupEntries();                   // each time the tab is opened

#include "platform/registry.h"
#include "qvmain/startup_programs.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSkinnedPage;
class wxImageList;
class wxListCtrl;

namespace qvmain {

struct StartupPageOptions {
    std::string languageFile;
    // A message for the user (code page 949); a message box unless a test records it.
    std::function<void(const std::string& text)> inform;
    // The target's registry, opened once by the program; none when it could not be opened.
    std::shared_ptr<const qv::platform::registry::Registry> registry;
};

class CStartupPage {
public:
    CStartupPage(CSkinnedPage* page, StartupPageOptions options);
    ~CStartupPage();

    void ListStartupEntries();
    void RemoveStartupEntry();
    void ShowStartupFileProperties();

    const std::vector<StartupRow>& Rows() const { return m_rows; }
    wxListCtrl* List() const { return m_list; }
    // The rows' icons (the image of a row is its list item's image; -1 without one).
    wxImageList* Icons() const { return m_icons.get(); }

private:
    void Fill();
    int Selected() const;

    CSkinnedPage* m_page;
    StartupPageOptions m_options;
    wxListCtrl* m_list = nullptr;
    std::vector<StartupRow> m_rows;
    std::unique_ptr<wxImageList> m_icons;
};

} // namespace qvmain
