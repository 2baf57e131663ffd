#pragma once

// The two trees of the pages.
//
// CTreeOptionsCtrl: choices as check items (a box ticked with the mouse or the space key), radio items and
// group items; an item's state is its image index (option_tree_state.h).
//
//     CTreeOptionsCtrl* tree = new CTreeOptionsCtrl(page, wxID_ANY, pos, size);
//     wxTreeItemId group = tree->AddGroupItem(text::cp949("웹"), 2, wxTreeItemId());
//     wxTreeItemId item = tree->AddCheckItem("cache", group, true);
//     bool on = tree->GetCheckState(item);
//     wxTreeItemId day = tree->AddComboItem("Day", group, {"Monday", "Tuesday"});
//
// Combo and edit items carry an in-place editor: a click on the item opens a drop-down list of its choices or
// an edit box over its row; choosing, Enter or leaving the editor writes the value into the item's text as
// "text: value" (Escape drops it), and scrolling the tree closes the editor, keeping the value.
//
// CFolderTreeCtrl: the computer, its drives and their folders with a check box on every item; folders are
// listed the first time their parent is expanded.
//
//     CFolderTreeCtrl* folders = new CFolderTreeCtrl(page, wxID_ANY, pos, size);
//     folders->InitImageLists();
//     folders->FillFromDesktop(target, 'C');     // the computer checked and open, only drive C: checked
//
// The state setters (SetCheckState, SelectRadioItem; SetCheck, SetCheckRecursive, CheckParents, ShowDisabled,
// ShowEnabled) may be called from a worker thread: the call is handed to the UI thread. Items are added and
// read on the UI thread.

#include "uikit/folder_source.h"
#include "uikit/option_tree_state.h"

#include <string>
#include <vector>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

namespace qv::platform::target {
class Target;
}

class wxComboBox;
class wxTextCtrl;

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

    // Items with an in-place editor (image -1); choices and texts are code page 949.
    wxTreeItemId AddComboItem(const std::string& text, wxTreeItemId parent, std::vector<std::string> choices);
    wxTreeItemId AddEditItem(const std::string& text, wxTreeItemId parent);
    // Opens the item's editor over its row (closing any other); false for an item without one.
    bool OpenEditor(wxTreeItemId item);
    // Hides the open editor; with `keep` its value goes into the item's text.
    void CloseEditor(bool keep = true);
    // The open editor (a wxComboBox or wxTextCtrl) and its item; null and unset when none is open.
    wxWindow* Editor() const;
    wxTreeItemId EditedItem() const { return m_edited; }

private:
    std::vector<wxTreeItemId> Siblings(wxTreeItemId item) const;
    void SetImage(wxTreeItemId item, int image);
    void OnLeftDown(wxMouseEvent&);
    void OnChar(wxKeyEvent&);
    wxTreeItemId AddEditorItem(const std::string& text, wxTreeItemId parent, int kind,
                               std::vector<std::string> choices);

    wxImageList m_images;
    wxComboBox* m_combo = nullptr;
    wxTextCtrl* m_edit = nullptr;
    wxTreeItemId m_edited;
    unsigned m_openings = 0;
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
    char m_windowsDrive = 'C';
};
