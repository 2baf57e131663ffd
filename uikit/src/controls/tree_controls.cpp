/*
 * Implements two trees with marks on their rows. In the options tree the image number is an item's
 * whole state: a click or the space key reads images, lets the option functions work out new ones
 * and writes them back. Other items hold a value after ": " in their text, edited in a drop-down
 * or text box placed beside the row. The folder tree reads subfolders when a folder is first
 * expanded and keeps its check marks as state images. Several setters offer the call to
 * MarshalToUi first and return at once when it takes over.
 */
#include "uikit/tree_controls.h"

#include "platform/target.h"
#include "uikit/skin_draw.h"
#include "uikit/ui_thread.h"

#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/textctrl.h>

namespace {

// The marks of the options tree, 16 x 16 each, index = image: box, ticked box, group or radio, selected
// radio, and the four greyed.
wxBitmap OptionImage(int index) {
    wxBitmap bitmap(16, 16);
    wxMemoryDC dc(bitmap);
    // Magenta is the mask colour set at the end, so whatever is not drawn over stays transparent.
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    const bool disabled = index >= 4;
    const wxColour ink = disabled ? wxColour(170, 170, 170) : wxColour(40, 40, 40);
    // The greyed half repeats the first four shapes: index 5 gives disabled with kind 1, a grey
    // ticked box.
    const int kind = index % 4;
    dc.SetPen(wxPen(ink));
    dc.SetBrush(*wxWHITE_BRUSH);
    if (kind <= 1) {
        dc.DrawRectangle(2, 2, 12, 12);
        if (kind == 1) {
            dc.SetPen(wxPen(ink, 2));
            dc.DrawLine(4, 8, 7, 11);
            dc.DrawLine(7, 11, 12, 4);
        }
    } else {
        dc.DrawCircle(8, 8, 6);
        if (kind == 3) {
            dc.SetBrush(wxBrush(ink));
            dc.DrawCircle(8, 8, 3);
        }
    }
    // The bitmap must leave the DC before the mask is built from it; a bitmap still selected into
    // a DC cannot be used elsewhere.
    dc.SelectObject(wxNullBitmap);
    bitmap.SetMask(new wxMask(bitmap, wxColour(255, 0, 255)));
    return bitmap;
}

// Attached to the items of the options tree, which owns and deletes it. It holds what the image
// cannot tell: whether the item is a group, and which editor it opens with which choices.
class OptionData : public wxTreeItemData {
public:
    enum Editor { kNoEditor, kCombo, kEdit };
    explicit OptionData(bool is_group, Editor kind = kNoEditor, std::vector<std::string> list = {})
        : group(is_group), editor(kind), choices(std::move(list)) {}
    bool group;
    Editor editor;
    std::vector<std::string> choices; // code page 949
};

// Attached to the items of the folder tree, which owns and deletes it. The entry is what
// AddSubfolders lists from, and computer marks the root, because StartsChecked takes that into
// account for the children.
class FolderData : public wxTreeItemData {
public:
    FolderData(FolderEntry folder, bool is_computer) : entry(std::move(folder)), computer(is_computer) {}
    FolderEntry entry;
    bool computer;
    // Set before the subfolders are read, so collapsing and expanding again neither rereads the
    // disk nor adds the same folders twice.
    bool expandedOnce = false;
};

wxBitmap CheckBoxImage(bool checked) {
    wxBitmap bitmap(13, 13);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(80, 80, 80)));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, 13, 13);
    if (checked) {
        dc.SetPen(wxPen(*wxBLACK, 2));
        dc.DrawLine(3, 6, 5, 9);
        dc.DrawLine(5, 9, 10, 3);
    }
    return bitmap;
}

} // namespace

CTreeOptionsCtrl::CTreeOptionsCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTreeCtrl(parent, id, pos, size, wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE),
      m_images(16, 16, true, 8) {
    // The order of adding fixes the numbers: an item's image index is read back as its state, so
    // image i must be OptionImage(i).
    for (int i = 0; i < 8; ++i)
        m_images.Add(OptionImage(i));
    // SetImageList does not take ownership; the list is a member and so stays with the control.
    SetImageList(&m_images);
    // The root is hidden and only serves as the parent of top-level items, which is where the Add
    // functions put an item given an invalid parent.
    AddRoot("");
    Bind(wxEVT_LEFT_DOWN, &CTreeOptionsCtrl::OnLeftDown, this);
    Bind(wxEVT_CHAR, &CTreeOptionsCtrl::OnChar, this);
    // Any scrolling closes an open editor; the tree still scrolls.
    for (const auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                            wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                            wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, [this](wxScrollWinEvent& e) {
            CloseEditor(true);
            e.Skip();
        });
    // Closing without keeping avoids writing the value into the text of an item that is being
    // deleted, and clears m_edited so that no stale id remains.
    Bind(wxEVT_TREE_DELETE_ITEM, [this](wxTreeEvent& e) {
        if (e.GetItem() == m_edited)
            CloseEditor(false); // its item is gone
        e.Skip();
    });
}

wxTreeItemId CTreeOptionsCtrl::AddComboItem(const std::string& text, wxTreeItemId parent,
                                            std::vector<std::string> choices) {
    return AddEditorItem(text, parent, OptionData::kCombo, std::move(choices));
}

wxTreeItemId CTreeOptionsCtrl::AddEditItem(const std::string& text, wxTreeItemId parent) {
    return AddEditorItem(text, parent, OptionData::kEdit, {});
}

// The kind is an OptionData::Editor value passed as an int. The item gets image -1, so Option
// reports no mark for it.
wxTreeItemId CTreeOptionsCtrl::AddEditorItem(const std::string& text, wxTreeItemId parent, int kind,
                                             std::vector<std::string> choices) {
    return AppendItem(parent.IsOk() ? parent : GetRootItem(), SkinText(text), -1, -1,
                      new OptionData(false, static_cast<OptionData::Editor>(kind), std::move(choices)));
}

// Gives the editor that is open now, or null. Both controls are kept hidden and reused between
// openings, so existing is not enough: m_edited must be valid and the control shown. OpenEditor
// closes one before showing the other, so at most one qualifies.
wxWindow* CTreeOptionsCtrl::Editor() const {
    if (!m_edited.IsOk())
        return nullptr;
    if (m_combo != nullptr && m_combo->IsShown())
        return m_combo;
    if (m_edit != nullptr && m_edit->IsShown())
        return m_edit;
    return nullptr;
}

// Places the item's editor beside its label, filled with the current value. Returns false for an
// item that has no editor or no visible rectangle; in the second case an editor that was open has
// already been closed and its value kept.
bool CTreeOptionsCtrl::OpenEditor(wxTreeItemId item) {
    const auto* data = item.IsOk() ? static_cast<const OptionData*>(GetItemData(item)) : nullptr;
    if (data == nullptr || data->editor == OptionData::kNoEditor)
        return false;
    // Must come before the label is measured and the text read: keeping the old value can change
    // the text, and with it the label's width, when the same item is opened again.
    CloseEditor(true);
    wxRect label;
    if (!GetBoundingRect(item, label, true))
        return false; // not shown (a collapsed parent)
    // The value as it stands: whatever follows the first ": " of the item's text.
    const std::string text = SkinTextCp949(GetItemText(item));
    const std::size_t colon = text.find(": ");
    // "Size: 10" gives "10". A text without ": " starts the editor empty, and with several the
    // value begins after the first.
    const wxString value = SkinText(colon == std::string::npos ? std::string() : text.substr(colon + 2));

    wxWindow* editor = nullptr;
    if (data->editor == OptionData::kCombo) {
        if (m_combo == nullptr) {
            m_combo = new wxComboBox(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                     wxCB_READONLY);
            // Choosing closes it; its drop-down takes the focus, so losing it does not.
            m_combo->Bind(wxEVT_COMBOBOX,
                          [this](wxCommandEvent&) { CallAfter([this] { CloseEditor(true); }); });
        }
        // One drop-down serves all such items, so the choices of the last one are replaced.
        m_combo->Clear();
        for (const std::string& choice : data->choices)
            m_combo->Append(SkinText(choice));
        m_combo->SetStringSelection(value);
        editor = m_combo;
    } else {
        if (m_edit == nullptr) {
            m_edit = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
            m_edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CloseEditor(true); });
            m_edit->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
                if (e.GetKeyCode() == WXK_ESCAPE)
                    CloseEditor(false);
                else
                    e.Skip();
            });
            m_edit->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
                // Only the opening that lost the focus: an editor opened since stays.
                CallAfter([this, opening = m_openings] {
                    if (opening == m_openings)
                        CloseEditor(true);
                });
                e.Skip();
            });
        }
        // ChangeValue sends no text event, unlike SetValue.
        m_edit->ChangeValue(value);
        editor = m_edit;
    }
    // Right of the item's text to the tree's right edge (100 pixels at least), centred on the row.
    const int height = editor->GetBestSize().y;
    // With a client width of 300 and a label ending at 180 the editor is 118 wide. With a label
    // ending at 250 only 48 would remain, so it gets 100 and runs past the visible edge.
    const int width = std::max(GetClientSize().x - label.GetRight() - 2, 100);
    editor->SetSize(label.GetRight() + 2, label.y + (label.height - height) / 2, width, height);
    m_edited = item;
    // Gives this opening its own number. A close queued when the text box lost the focus compares
    // it and does nothing if another opening came in between.
    ++m_openings;
    editor->Show();
    editor->SetFocus();
    return true;
}

// Hides the open editor and, with keep, writes its value into the item's text. With no editor open
// it does nothing, so callers and queued closes need not check first.
void CTreeOptionsCtrl::CloseEditor(bool keep) {
    wxWindow* editor = Editor();
    if (editor == nullptr)
        return;
    // Cleared before hiding and writing, so a further close arriving meanwhile finds no editor;
    // the item is held locally for the text change below.
    const wxTreeItemId item = std::exchange(m_edited, wxTreeItemId());
    editor->Hide();
    if (!keep)
        return;
    wxString value;
    if (editor == m_combo)
        value = m_combo->GetStringSelection();
    else
        value = m_edit->GetValue();
    // The text goes to code page 949 for OptionTextWithValue and back again for display.
    SetItemText(item, SkinText(OptionTextWithValue(SkinTextCp949(GetItemText(item)), SkinTextCp949(value))));
}

wxTreeItemId CTreeOptionsCtrl::AddGroupItem(const std::string& text, int image, wxTreeItemId parent) {
    return AppendItem(parent.IsOk() ? parent : GetRootItem(), SkinText(text), image, image,
                      new OptionData(true));
}

// Starts with image 0, the empty box, and lets SetCheckState choose the final one.
wxTreeItemId CTreeOptionsCtrl::AddCheckItem(const std::string& text, wxTreeItemId parent, bool checked) {
    const wxTreeItemId item =
        AppendItem(parent.IsOk() ? parent : GetRootItem(), SkinText(text), 0, 0, new OptionData(false));
    SetCheckState(item, checked);
    return item;
}

wxTreeItemId CTreeOptionsCtrl::AddRadioItem(const std::string& text, wxTreeItemId parent, bool selected,
                                            bool enabled) {
    // Radio images start at 2, their greyed forms at 6, and a selected one is one higher: disabled
    // and selected gives 7. Siblings are not touched, so adding a second selected radio does not
    // clear the first.
    const int image = (enabled ? 2 : 6) + (selected ? 1 : 0);
    return AppendItem(parent.IsOk() ? parent : GetRootItem(), SkinText(text), image, image,
                      new OptionData(false));
}

// Reduces an item to its image and group flag, the form the free option functions work on. An
// invalid item gives image -1 and no group, so the queries below can be called with one.
OptionItem CTreeOptionsCtrl::Option(wxTreeItemId item) const {
    if (!item.IsOk())
        return {-1, false};
    const auto* data = static_cast<const OptionData*>(GetItemData(item));
    return {GetItemImage(item), data != nullptr && data->group};
}

bool CTreeOptionsCtrl::IsCheckItem(wxTreeItemId item) const {
    return ::IsCheckItem(Option(item));
}
bool CTreeOptionsCtrl::IsRadioItem(wxTreeItemId item) const {
    return ::IsRadioItem(Option(item));
}
bool CTreeOptionsCtrl::IsCheckItemEnabled(wxTreeItemId item) const {
    return ::IsCheckItemEnabled(Option(item));
}
bool CTreeOptionsCtrl::IsRadioItemEnabled(wxTreeItemId item) const {
    return ::IsRadioItemEnabled(Option(item));
}
bool CTreeOptionsCtrl::GetCheckState(wxTreeItemId item) const {
    return ::GetCheckState(Option(item));
}
bool CTreeOptionsCtrl::GetRadioState(wxTreeItemId item) const {
    return ::GetRadioState(Option(item));
}

// Both icons must change together: without the second, a selected row could show a different mark
// from the state that Option reads from the normal icon.
void CTreeOptionsCtrl::SetImage(wxTreeItemId item, int image) {
    SetItemImage(item, image, wxTreeItemIcon_Normal);
    SetItemImage(item, image, wxTreeItemIcon_Selected);
}

void CTreeOptionsCtrl::SetCheckState(wxTreeItemId item, bool checked) {
    if (MarshalToUi(*this, [=, this] { SetCheckState(item, checked); }))
        return;
    // The image follows from checked alone; the one the item had before is not looked at.
    if (item.IsOk())
        SetImage(item, ::CheckImage(checked));
}

// Lists the children of the item's parent in tree order, the item itself included.
std::vector<wxTreeItemId> CTreeOptionsCtrl::Siblings(wxTreeItemId item) const {
    std::vector<wxTreeItemId> siblings;
    wxTreeItemId parent = GetItemParent(item);
    // A top-level item may report no parent because the root is hidden; its siblings are then the
    // root's children.
    if (!parent.IsOk())
        parent = GetRootItem();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie))
        siblings.push_back(c);
    return siblings;
}

// Copies the siblings' states into a list, lets the free function of the same name change that
// list, and writes the images back. Returns true on every path.
bool CTreeOptionsCtrl::SelectRadioItem(wxTreeItemId item) {
    if (MarshalToUi(*this, [=, this] { SelectRadioItem(item); }))
        return true;
    const std::vector<wxTreeItemId> siblings = Siblings(item);
    std::vector<OptionItem> options;
    // One past the end stands for "not found" until the item turns up in the list.
    std::size_t selected = siblings.size();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        options.push_back(Option(siblings[i]));
        if (siblings[i] == item)
            selected = i;
    }
    ::SelectRadioItem(options, selected);
    // Held frozen so the marks change in one repaint instead of one after another.
    Freeze();
    for (std::size_t i = 0; i < siblings.size(); ++i)
        SetImage(siblings[i], options[i].image);
    Thaw();
    return true;
}

void CTreeOptionsCtrl::OnLeftDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    // m_edited must be compared before CloseEditor clears it: a click on the row being edited
    // closes its editor without opening it again. Only the label or icon opens an editor, while
    // the mark below also reacts to the indent and the area right of the label.
    if (item.IsOk() && item != m_edited && (flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON)))
        if (const auto* data = static_cast<const OptionData*>(GetItemData(item));
            data != nullptr && data->editor != OptionData::kNoEditor)
            CallAfter([this, item] { OpenEditor(item); }); // after the tree has selected it
    CloseEditor(true);
    const int on_item = wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMINDENT |
                        wxTREE_HITTEST_ONITEMRIGHT | wxTREE_HITTEST_ONITEMSTATEICON;
    if (item.IsOk() && (flags & on_item) != 0) {
        const OptionItem option = Option(item);
        // An item that does not react to a click comes back with its own image number and is left
        // alone.
        const int after = OptionAfterClick(option);
        if (after != option.image)
            SetImage(item, after);
    }
    event.Skip(); // the tree still selects the item and expands it
}

// Space acts on the focused item. Other keys, and a space that OptionAfterSpace does not use, are
// skipped so the tree handles them itself.
void CTreeOptionsCtrl::OnChar(wxKeyEvent& event) {
    const wxTreeItemId item = GetFocusedItem();
    if (event.GetKeyCode() != WXK_SPACE || !item.IsOk()) {
        event.Skip();
        return;
    }
    const std::vector<wxTreeItemId> siblings = Siblings(item);
    std::vector<OptionItem> options;
    std::size_t selected = siblings.size();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        options.push_back(Option(siblings[i]));
        if (siblings[i] == item)
            selected = i;
    }
    if (!OptionAfterSpace(options, selected)) {
        event.Skip();
        return;
    }
    Freeze();
    // Only images that differ are set, since a space may change just one item of a long list.
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (GetItemImage(siblings[i]) != options[i].image)
            SetImage(siblings[i], options[i].image);
    Thaw();
}

CFolderTreeCtrl::CFolderTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTreeCtrl(parent, id, pos, size, wxTR_DEFAULT_STYLE | wxTR_SINGLE) {
    Bind(wxEVT_TREE_ITEM_EXPANDING, &CFolderTreeCtrl::OnExpanding, this);
    // A click on the box flips that folder alone. Parents and children follow only through
    // CheckParents and SetCheckRecursive.
    Bind(wxEVT_TREE_STATE_IMAGE_CLICK,
         [this](wxTreeEvent& e) { SetCheck(e.GetItem(), !GetCheck(e.GetItem())); });
}

// The order gives the state numbers: 0 is the empty box and 1 the ticked one, as GetCheck and
// SetCheck expect.
void CFolderTreeCtrl::InitImageLists() {
    m_checks.RemoveAll();
    m_checks.Create(13, 13, true, 2);
    m_checks.Add(CheckBoxImage(false));
    m_checks.Add(CheckBoxImage(true));
    SetStateImageList(&m_checks);
}

// Builds the computer root and its drives once; later calls return at once, even with another
// target or drive letter.
void CFolderTreeCtrl::FillFromDesktop(const qv::platform::target::Target& target, char windows_drive) {
    if (m_filled)
        return;
    // Kept because AddSubfolders passes it to StartsChecked long after this call.
    m_windowsDrive = windows_drive;
    DeleteAllItems();
    const FolderEntry computer = ComputerEntry();
    auto* data = new FolderData(computer, true);
    const wxTreeItemId root = AddRoot(wxString::FromUTF8(computer.name), -1, -1, data);
    SetCheck(root, true);
    for (const FolderEntry& drive : ListDrives(target))
        if (KeptUnderComputer(drive.name))
            AddFolder(root, drive, StartsChecked(true, true, drive.name, windows_drive));
    // Must precede Expand, which raises the expanding event: AddSubfolders would otherwise list
    // subfolders for the computer entry on top of the drives just added.
    data->expandedOnce = true;
    SetItemHasChildren(root, GetChildrenCount(root, false) > 0);
    Expand(root);
    SelectItem(root);
    m_filled = true;
}

void CFolderTreeCtrl::AddFolder(wxTreeItemId parent, const FolderEntry& entry, bool checked) {
    const wxTreeItemId item =
        AppendItem(parent, wxString::FromUTF8(entry.name), -1, -1, new FolderData(entry, false));
    // Shows the expand button although no child exists yet; the children are read on expanding.
    SetItemHasChildren(item, entry.hasSubfolders);
    SetCheck(item, checked);
}

void CFolderTreeCtrl::AddSubfolders(wxTreeItemId item) {
    auto* data = static_cast<FolderData*>(GetItemData(item));
    if (data == nullptr || data->expandedOnce)
        return;
    data->expandedOnce = true;
    // Read at the time of expanding, so new children start from the mark the user has set by then,
    // not from the one the folder was added with.
    const bool checked = GetCheck(item);
    for (const FolderEntry& folder : ListSubfolders(data->entry))
        AddFolder(item, folder, StartsChecked(checked, data->computer, folder.name, m_windowsDrive));
    // The entry promised subfolders but none were added, so the expand button is taken away.
    if (GetChildrenCount(item, false) == 0)
        SetItemHasChildren(item, false);
}

void CFolderTreeCtrl::OnExpanding(wxTreeEvent& event) {
    AddSubfolders(event.GetItem());
    event.Skip();
}

// The pointer leads into data owned by the tree and is valid only while the item exists. Null for
// an invalid item or one without data.
const FolderEntry* CFolderTreeCtrl::GetItemFolder(wxTreeItemId item) const {
    const auto* data = item.IsOk() ? static_cast<const FolderData*>(GetItemData(item)) : nullptr;
    return data ? &data->entry : nullptr;
}

bool CFolderTreeCtrl::GetCheck(wxTreeItemId item) const {
    return item.IsOk() && GetItemState(item) == 1;
}

void CFolderTreeCtrl::SetCheck(wxTreeItemId item, bool checked) {
    if (MarshalToUi(*this, [=, this] { SetCheck(item, checked); }))
        return;
    if (item.IsOk())
        SetItemState(item, checked ? 1 : 0);
}

// Covers the given item, its following siblings and everything below them. Called on the second of
// three folders, it also changes the third but not the first.
void CFolderTreeCtrl::SetCheckRecursive(wxTreeItemId item, bool checked) {
    if (MarshalToUi(*this, [=, this] { SetCheckRecursive(item, checked); }))
        return;
    // Depth first, an item's children before the item; then its following siblings.
    for (wxTreeItemId at = item; at.IsOk(); at = GetNextSibling(at)) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId child = GetFirstChild(at, cookie);
        // Folders not expanded yet have no children to visit; they take over their parent's mark
        // in AddSubfolders.
        if (child.IsOk())
            SetCheckRecursive(child, checked);
        SetCheck(at, checked);
    }
}

// Ticks every ancestor up to the root, but not the item itself. It never clears a tick.
void CFolderTreeCtrl::CheckParents(wxTreeItemId item) {
    if (MarshalToUi(*this, [=, this] { CheckParents(item); }))
        return;
    for (wxTreeItemId at = GetItemParent(item); at.IsOk(); at = GetItemParent(at))
        SetCheck(at, true);
}

void CFolderTreeCtrl::ShowDisabled() {
    if (MarshalToUi(*this, [this] { ShowDisabled(); }))
        return;
    // The two fixed colours are the only ones the tree shows; a skin's colours do not change them.
    SetForegroundColour(wxColour(0xD2, 0xD2, 0xD2));
    Refresh();
}

void CFolderTreeCtrl::ShowEnabled() {
    if (MarshalToUi(*this, [this] { ShowEnabled(); }))
        return;
    SetForegroundColour(*wxBLACK);
    Refresh();
}
