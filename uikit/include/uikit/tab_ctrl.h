#pragma once

// A tab control that owns its pages: up to five, each made by its factory with the control as parent, placed
// inside the control and shown while its tab is selected.
//
//     CThemeTabCtrl* tabs = new CThemeTabCtrl(dialog, wxID_ANY, pos, size);
//     tabs->CreatePages({{text::cp949("정보"), [](wxWindow* p) { return new InfoPage(p); }},
//                        {text::cp949("로그"), [](wxWindow* p) { return new LogPage(p); }}});

#include <functional>
#include <string>
#include <vector>
#include <wx/notebook.h>

class CThemeTabCtrl : public wxNotebook {
public:
    struct PageSpec {
        std::string title; // code page 949
        std::function<wxWindow*(wxWindow* parent)> create;
    };
    static constexpr std::size_t kMaxPages = 5;

    CThemeTabCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // Creates the pages in order (a spec without a factory is passed over; pages past the fifth are not
    // made) and shows the first. Returns the number of pages made.
    int CreatePages(const std::vector<PageSpec>& pages);
    int PageCount() const { return static_cast<int>(GetPageCount()); }
};
