#pragma once

// The optimisation page's wx layer: the options tree of IDD_TQ_OPTIMIZE_DIALOG in five groups of check
// items, the start button (save, then the privacy cleaner "/s") and the default button (every item
// ticked, nothing written). The ticks and when they are read or written live in COptimizeChoices.
//
//     qvmain::COptimizePage optimize(page, options);   // page: CSkinnedPage(SkinDialog::Optimize)
//     optimize.LoadOptions();                           // the optimisation tab, home and scan navigation

#include "qvmain/optimize_choices.h"
#include "support/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <wx/treebase.h>

class CSkinnedPage;
class CTreeOptionsCtrl;

namespace qvmain {

struct OptimizePageOptions {
    std::string programFolder; // host folder ending in "/"
    std::string languageFile;
    // Starts a program of the program folder; common::RunProgram unless a test records it.
    std::function<qv::Result<void>(const std::string& file, std::string_view parameters)> runProgram;
    // A message for the user (code page 949): a failed save or start.
    std::function<void(const std::string& text)> inform;
};

class COptimizePage {
public:
    COptimizePage(CSkinnedPage* page, OptimizePageOptions options);

    // Reads Opt.ini and rebuilds the tree (unsaved ticks dropped).
    void LoadOptions();
    // Writes the tree's ticks; false (and the user told) when the file could not be written.
    bool SaveOptions();
    void StartCleaning();
    void SetDefaultOptions();

    const COptimizeChoices& Choices() const { return m_choices; }
    // The items ticked in the tree now, as the page's count label shows them.
    int TickCount() const;
    CTreeOptionsCtrl* Tree() const { return m_tree; }
    // The tree's item of an Opt.ini item (in the table's order).
    wxTreeItemId Item(std::size_t index) const {
        return index < m_items.size() ? m_items[index] : wxTreeItemId();
    }

private:
    void Rebuild();
    void TakeTicks();
    void ShowTickCount();

    CSkinnedPage* m_page;
    OptimizePageOptions m_options;
    COptimizeChoices m_choices;
    CTreeOptionsCtrl* m_tree = nullptr;
    std::vector<wxTreeItemId> m_items;
};

} // namespace qvmain
