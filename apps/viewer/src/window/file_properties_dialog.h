#pragma once

// CFilePropertiesDlg: the property sheet of a file of the target (viewer/file_properties.h), shown
// beside the window without holding it: the user may open several and close them in any order.
//
//     (new CFilePropertiesDlg(frame, path, viewer::FileProperties(resolver, path)))->Show();

#include "viewer/page_table.h"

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
