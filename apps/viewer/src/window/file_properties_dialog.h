#pragma once

// CFilePropertiesDlg: the property sheet of a file of the target (viewer/file_properties.h), shown
// beside the window without holding it: the user may open several and close them in any order.
//
//     (new CFilePropertiesDlg(frame, path, viewer::FileProperties(resolver, path)))->Show();
//     ShowFileProperties(frame, path, [&](const std::string& why) { ShowStatus(why); });

#include "viewer/page_table.h"

#include <functional>
#include <string>
#include <wx/dialog.h>

class CViewerListCtrl;

class CFilePropertiesDlg : public wxDialog {
public:
    CFilePropertiesDlg(wxWindow* parent, const std::string& windows_path, viewer::PageTable sheet);
    CViewerListCtrl* List() const { return m_list; }

private:
    CViewerListCtrl* m_list = nullptr;
};

// Shows the sheet of a file of the default target beside `parent`, the one way both the viewer and the
// main program open it. `failed` is told why when the target cannot be opened; an empty path does nothing.
void ShowFileProperties(wxWindow* parent, const std::string& windowsPath,
                        const std::function<void(const std::string&)>& failed);
