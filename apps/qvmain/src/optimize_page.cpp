/*
 * Runs the optimize page, which shows the stored choices as a tree of tick boxes and starts the
 * cleaner program. Choices go from the option file through m_choices into the tree in LoadOptions
 * and Rebuild, and back through TakeTicks in SaveOptions. In between, the tree holds the user's
 * ticks, so they must be taken before a save. Without a tree the page still loads, saves and
 * starts the cleaner.
 */
#include "qvmain/optimize_page.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "uikit/skin_static.h"
#include "uikit/skinned_page.h"
#include "uikit/tree_controls.h"

#include <wx/button.h>

namespace qvmain {

COptimizePage::COptimizePage(CSkinnedPage* page, OptimizePageOptions options)
    : m_page(page), m_options(std::move(options)),
      m_choices(m_options.programFolder + std::string(common::kOptFileName)) {
    m_tree = dynamic_cast<CTreeOptionsCtrl*>(m_page->Tree(SkinTreeKey::IDC_TREE_OPTIMIZE_SETUP));
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_START))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartCleaning(); });
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_DEFAULT_SETUP))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SetDefaultOptions(); });
    if (m_tree != nullptr) {
        // The tree ticks an item in its own handlers of the click and the space key; the count follows
        // once they have run.
        auto recount = [this](auto& event) {
            // Skip passes the event on. This handler is bound last and so called first, and
            // without Skip the tree's own handling would not follow.
            event.Skip();
            m_tree->CallAfter([this] { ShowTickCount(); });
        };
        m_tree->Bind(wxEVT_LEFT_DOWN, recount);
        m_tree->Bind(wxEVT_CHAR, recount);
    }
    LoadOptions();
}

void COptimizePage::Rebuild() {
    // The old ids are dropped before their tree items are deleted. Slots start as invalid ids,
    // which is why the loops over m_items test IsOk.
    m_items.assign(common::kOptItemCount, wxTreeItemId());
    if (m_tree == nullptr)
        return;
    // The tree's root is hidden; the groups are its children.
    if (m_tree->GetRootItem().IsOk())
        m_tree->DeleteChildren(m_tree->GetRootItem());
    else
        m_tree->AddRoot(wxString());
    auto text = [this](std::string_view key) { return common::LangText(m_options.languageFile, key); };
    for (const common::OptGroup& group : common::kOptGroups) {
        // Group items carry image 2, the picture of a group.
        const wxTreeItemId parent = m_tree->AddGroupItem(text(group.title_key), 2, wxTreeItemId());
        // One index serves kOptItems, m_items and the flags. A group with first 3 and count 2
        // fills slots 3 and 4.
        for (std::size_t i = group.first; i < group.first + group.count; ++i)
            m_items[i] =
                m_tree->AddCheckItem(text(common::kOptItems[i].lang_key), parent, m_choices.Flags()[i]);
        m_tree->Expand(parent);
    }
    if (wxTreeItemId first = m_tree->GetFirstVisibleItem(); first.IsOk())
        m_tree->ScrollTo(first);
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_OPTIMIZE_START))
        b->Enable();
    ShowTickCount();
}

// m_tree needs no test of its own here: without a tree the ids are invalid and IsOk ends the check
// first.
int COptimizePage::TickCount() const {
    int ticked = 0;
    for (const wxTreeItemId& item : m_items)
        if (item.IsOk() && m_tree->GetCheckState(item))
            ++ticked;
    return ticked;
}

void COptimizePage::ShowTickCount() {
    if (m_tree == nullptr)
        return;
    if (CSkinStatic* label = m_page->Label(SkinLabelKey::IDC_ST_OPTIMIZE_DETECTED_OBJECT))
        label->UpdateValueText(std::to_string(TickCount()));
}

void COptimizePage::TakeTicks() {
    if (m_tree == nullptr)
        return;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].IsOk())
            m_choices.Set(i, m_tree->GetCheckState(m_items[i]));
}

// Reads the file again and rebuilds the tree from it, so ticks that were not saved are lost.
void COptimizePage::LoadOptions() {
    m_choices.Load();
    Rebuild();
}

bool COptimizePage::SaveOptions() {
    TakeTicks();
    auto saved = m_choices.Save();
    if (!saved && m_options.inform)
        m_options.inform(saved.error().message());
    return static_cast<bool>(saved);
}

void COptimizePage::StartCleaning() {
    if (!SaveOptions())
        return; // the cleaner would clean what the file says, not what the page shows
    const std::string name = common::LangText(m_options.languageFile, "ID_CLEANER_EXE");
    auto file = common::ProgramFolderFile(m_options.programFolder, name);
    // A path that could not be built hands its error on as the result of the start, so one test
    // below covers both failures. A runProgram callback, when set, takes the place of the common
    // launcher.
    qv::Result<void> started =
        file ? (m_options.runProgram ? m_options.runProgram(*file, "/s") : common::RunProgram(*file, "/s"))
             : qv::Result<void>(file.error());
    // A cleaner that is not there is said so (its start failed silently before).
    if (!started && m_options.inform)
        m_options.inform("cannot start " + (file ? *file : name) + ": " + started.error().message());
}

void COptimizePage::SetDefaultOptions() {
    TakeTicks();
    m_choices.SetDefaults();
    if (m_tree == nullptr)
        return;
    // With a tree, the next save takes its ticks, so the items are ticked here as well as the
    // flags being reset. The file itself changes only at that save.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].IsOk())
            m_tree->SetCheckState(m_items[i], true);
    ShowTickCount();
}

} // namespace qvmain
