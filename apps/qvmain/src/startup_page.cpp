#include "qvmain/startup_page.h"

#include "common/settings.h"
#include "file_properties_dialog.h"
#include "platform/path.h"
#include "platform/pe_icon.h"
#include "platform/target.h"
#include "uikit/menu_ids.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"
#include "uikit/skin_list.h"
#include "uikit/skinned_page.h"

#include <cstdio>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/menu.h>

namespace qvmain {

namespace {

constexpr int kCommandRemove = 32771;
constexpr int kCommandProperties = 32773;

// A row whose removal failed is shown in this colour until the next listing.
const wxColour kFailedColour(0xC0, 0x00, 0x00);

constexpr int kIconSize = 32;

// The program's own first icon, read from its resources; an invalid bitmap for a file without one.
wxBitmap ProgramIcon(const std::string& hostProgram) {
    if (hostProgram.empty())
        return {};
    auto ico = qv::platform::pe_icon::read_file(hostProgram, kIconSize);
    return ico ? IcoBitmap(*ico, kIconSize) : wxBitmap();
}

// Why nothing is listed or removed when the program could not open the target's registry.
std::string NoRegistryText() {
    return "the target's registry could not be read";
}

} // namespace

CStartupPage::CStartupPage(CSkinnedPage* page, StartupPageOptions options)
    : m_page(page), m_options(std::move(options)) {
    if (CSkinListCtrl* list = m_page->List(SkinListKey::IDC_LT_STARTUP))
        m_list = list->List();
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_STARTUP_REFRESH))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ListStartupEntries(); });
    if (wxButton* b = m_page->PushButton(SkinControlKey::IDC_BTN_STARTUP_DELETE))
        b->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveStartupEntry(); });
    if (m_list != nullptr)
        m_list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
            if (Selected() < 0)
                return;
            wxMenu menu;
            menu.Append(uikit::WxMenuId(kCommandRemove),
                        SkinText(common::LangText(m_options.languageFile, "ID_POPUP_STARTUP_DEL")));
            menu.Append(uikit::WxMenuId(kCommandProperties),
                        SkinText(common::LangText(m_options.languageFile, "ID_POPUP_STARTUP_INFO")));
            menu.Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
                const int command = uikit::MenuCommand(e.GetId());
                if (command == kCommandRemove)
                    RemoveStartupEntry();
                else if (command == kCommandProperties)
                    ShowStartupFileProperties();
            });
            m_list->PopupMenu(&menu);
        });
}

CStartupPage::~CStartupPage() {
    // The list may outlive this page's controller: it must not keep the image list about to go.
    if (m_list != nullptr)
        m_list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void CStartupPage::ListStartupEntries() {
    m_rows.clear();
    const auto& registry = m_options.registry;
    auto target = qv::platform::target::Target::open_default();
    if (registry && target) {
        qv::platform::path::Resolver resolver(std::move(*target));
        m_rows = ListStartupPrograms(*registry, resolver);
    } else if (m_options.inform) {
        m_options.inform(registry ? target.error().message() : NoRegistryText());
    }
    Fill();
}

void CStartupPage::Fill() {
    if (m_list == nullptr)
        return;
    m_list->Freeze();
    m_list->DeleteAllItems();
    // The rows' icons: a fresh list of 32-pixel images each listing, set as the list's small images.
    m_icons = std::make_unique<wxImageList>(kIconSize, kIconSize, true, 4);
    m_list->SetImageList(m_icons.get(), wxIMAGE_LIST_SMALL);
    const int columns = m_list->GetColumnCount();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const auto texts = StartupColumns(m_rows[i]);
        const wxBitmap icon = ProgramIcon(m_rows[i].hostProgram);
        const int image = icon.IsOk() ? m_icons->Add(icon) : -1;
        const long item = m_list->InsertItem(static_cast<long>(i), SkinText(texts[0]), image);
        for (int c = 1; c < 6 && c < columns; ++c)
            m_list->SetItem(item, c, SkinText(texts[static_cast<std::size_t>(c)]));
        if (m_rows[i].removalFailed)
            m_list->SetItemTextColour(item, kFailedColour);
    }
    m_list->Thaw();
}

int CStartupPage::Selected() const {
    if (m_list == nullptr)
        return -1;
    const long item = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return item >= 0 && static_cast<std::size_t>(item) < m_rows.size() ? static_cast<int>(item) : -1;
}

void CStartupPage::RemoveStartupEntry() {
    const int selected = Selected();
    if (selected < 0)
        return;
    const auto& registry = m_options.registry;
    auto target = qv::platform::target::Target::open_default();
    qv::Result<void> removed = registry
                                   ? qv::Result<void>()
                                   : qv::Result<void>(qv::Error(qv::ErrorCode::NotFound, NoRegistryText()));
    if (removed && !target)
        removed = target.error();
    if (removed) {
        qv::platform::path::Resolver resolver(std::move(*target));
        removed = RemoveStartupProgram(*registry, resolver, m_rows[static_cast<std::size_t>(selected)]);
    }
    if (removed) {
        m_rows.erase(m_rows.begin() + selected);
        m_list->DeleteItem(selected);
        return;
    }
    // The row stays, marked, and the user is told why (it vanished before, as if removed).
    m_rows[static_cast<std::size_t>(selected)].removalFailed = true;
    m_list->SetItemTextColour(selected, kFailedColour);
    if (m_options.inform)
        m_options.inform(removed.error().message());
}

void CStartupPage::ShowStartupFileProperties() {
    const int selected = Selected();
    if (selected < 0)
        return;
    const std::string& program = m_rows[static_cast<std::size_t>(selected)].item.program;
    if (program.empty())
        return;
    // The viewer's sheet of the file, beside the window without holding it.
    ShowFileProperties(m_list, program, m_options.inform);
}

} // namespace qvmain
