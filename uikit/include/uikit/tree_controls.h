#pragma once

// The two trees of the pages.
//
// CTreeOptionsCtrl: choices as check items (a box ticked with the mouse or the space key), radio items and
// group items; an item's state is its image index (option_tree_state.h).
//
//     CTreeOptionsCtrl* tree = new CTreeOptionsCtrl(page, wxID_ANY, pos, size);
//     wxTreeItemId group = tree->AddGroupItem("\xC0\xA5", 2, wxTreeItemId());
//     wxTreeItemId item = tree->AddCheckItem("cache", group, true);
//     bool on = tree->GetCheckState(item);
//
// CFolderTreeCtrl: the computer, its drives and their folders with a check box on every item; folders are
// listed the first time their parent is expanded.
//
//     CFolderTreeCtrl* folders = new CFolderTreeCtrl(page, wxID_ANY, pos, size);
//     folders->InitImageLists();
//     folders->FillFromDesktop(target, 'C');     // the computer checked and open, only drive C: checked

#include "uikit/folder_source.h"
#include "uikit/option_tree_state.h"

#include <string>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

namespace qv::platform::target {
class Target;
}

class CTreeOptionsCtrl : public wxTreeCtrl {
public:
    CTreeOptionsCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);

    // Texts are code page 949; an unset parent means the root level.
    wxTreeItemId AddGroupItem(const std::string& text, int image, wxTreeItemId parent);
    wxTreeItemId AddCheckItem(const std::string& text, wxTreeItemId parent, bool checked);
    // A radio item (image 2 or 3; 6 or 7 when disabled).
    wxTreeItemId AddRadioItem(const std::string& text, wxTreeItemId parent, bool selected,
                              bool enabled = true);

    bool IsCheckItem(wxTreeItemId item) const;
    bool IsRadioItem(wxTreeItemId item) const;
    bool IsCheckItemEnabled(wxTreeItemId item) const;
    bool IsRadioItemEnabled(wxTreeItemId item) const;
    bool GetCheckState(wxTreeItemId item) const;
    bool GetRadioState(wxTreeItemId item) const;
    void SetCheckState(wxTreeItemId item, bool checked);
    bool SelectRadioItem(wxTreeItemId item);
    // Image index and group mark of an item.
    OptionItem Option(wxTreeItemId item) const;

private:
    std::vector<wxTreeItemId> Siblings(wxTreeItemId item) const;
    void SetImage(wxTreeItemId item, int image);
    void OnLeftDown(wxMouseEvent&);
    void OnChar(wxKeyEvent&);

    wxImageList m_images;
};

class CFolderTreeCtrl : public wxTreeCtrl {
public:
    CFolderTreeCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize);

    void InitImageLists();
    // Once: the computer at the root, checked and expanded, its drives under it.
    void FillFromDesktop(const qv::platform::target::Target& target, char windows_drive);
    // The folder of an item (null for an item without one).
    const FolderEntry* GetItemFolder(wxTreeItemId item) const;
    bool GetCheck(wxTreeItemId item) const;
    void SetCheck(wxTreeItemId item, bool checked);
    // The item, its siblings and all their descendants.
    void SetCheckRecursive(wxTreeItemId item, bool checked);
    void CheckParents(wxTreeItemId item);
    void ShowDisabled();
    void ShowEnabled();

private:
    void AddFolder(wxTreeItemId parent, const FolderEntry& entry, bool checked);
    void AddSubfolders(wxTreeItemId item);
    void OnExpanding(wxTreeEvent&);

    wxImageList m_icons;
    wxImageList m_checks;
    bool m_filled = false;
    char m_windows_drive = 'C';
};
