// The folder tree over a real prefix's drives (the wine_prefix fixture).
#include "gui_support.h"
#include "platform/target.h"
#include "uikit/tree_controls.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <wx/frame.h>

namespace {

TEST(FolderTreeGui, DrivesUnderTheComputerAndFoldersOnFirstExpand) {
    const char* prefix = std::getenv("QV_WINE_PREFIX");
    // The test needs a prefix from the environment, so without one it is skipped and not failed.
    if (prefix == nullptr || !std::filesystem::is_directory(std::string(prefix) + "/drive_c"))
        GTEST_SKIP() << "no Wine prefix";
    auto target = qv::platform::target::Target::open(prefix);
    ASSERT_TRUE(target.has_value());

    auto* frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(0, 0), wxSize(300, 300), wxBORDER_NONE);
    // The frame owns the tree as its child window, so destroying the frame at the end also deletes
    // the tree.
    auto* tree = new CFolderTreeCtrl(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 300));
    tree->InitImageLists();
    tree->FillFromDesktop(*target, 'C');
    tree->FillFromDesktop(*target, 'C'); // once only
    frame->Show();
    Pump(30);

    const wxTreeItemId computer = tree->GetRootItem();
    EXPECT_TRUE(tree->GetCheck(computer));
    EXPECT_TRUE(tree->IsExpanded(computer));
    wxTreeItemIdValue cookie;
    wxTreeItemId c;
    int drives = 0;
    for (wxTreeItemId d = tree->GetFirstChild(computer, cookie); d.IsOk();
         d = tree->GetNextChild(computer, cookie)) {
        ++drives;
        // The item's folder tells the drives apart by Windows path, since the label is display
        // text.
        const FolderEntry* folder = tree->GetItemFolder(d);
        ASSERT_NE(folder, nullptr);
        if (folder->windowsPath == "C:\\")
            c = d;
        else
            EXPECT_FALSE(tree->GetCheck(d)) << folder->name << ": only the Windows drive starts checked";
    }
    // Everything below works on C:, so the test stops here if the loop did not find it.
    ASSERT_TRUE(c.IsOk());
    EXPECT_TRUE(tree->GetCheck(c));
    EXPECT_GE(drives, 1);

    // Expanding C: lists its folders (checked, as C: is), a second expand adds nothing.
    tree->Expand(c);
    // `false` counts direct children only, so the number is not affected by anything nested
    // deeper.
    const std::size_t folders = tree->GetChildrenCount(c, false);
    EXPECT_GT(folders, 0u);
    wxTreeItemId windows;
    for (wxTreeItemId f = tree->GetFirstChild(c, cookie); f.IsOk(); f = tree->GetNextChild(c, cookie)) {
        EXPECT_TRUE(tree->GetCheck(f));
        // The comparison ignores case because the folder's spelling on disk can differ between
        // prefixes.
        if (tree->GetItemText(f).Lower() == "windows")
            windows = f;
    }
    // The item must be collapsed first, or the next Expand would find it already open and not
    // repeat the fill being tested.
    tree->Collapse(c);
    tree->Expand(c);
    EXPECT_EQ(tree->GetChildrenCount(c, false), folders);

    // Clearing C: and its siblings recursively, then checking the parents of a folder.
    tree->SetCheckRecursive(tree->GetFirstChild(computer, cookie), false);
    // The call started at the computer's first child, so C: is cleared even when it is not the
    // first drive, and the next check shows that its folders are cleared too.
    EXPECT_FALSE(tree->GetCheck(c));
    ASSERT_TRUE(windows.IsOk());
    EXPECT_FALSE(tree->GetCheck(windows));
    // Works upwards from the folder: both C: and the computer above it must be checked again.
    tree->CheckParents(windows);
    EXPECT_TRUE(tree->GetCheck(c));
    EXPECT_TRUE(tree->GetCheck(computer));
    // A top-level window is deleted later, from the event loop, so the loop is pumped once more to
    // let that happen before the next test.
    frame->Destroy();
    Pump(20);
}

} // namespace
