/*
 * Shows a device scan in a dialog and saves its result as a report. The constructor builds the
 * widgets and queues StartScan, which scans and groups on a worker thread while a progress window
 * polls it. The worker passes its rows back with CallAfter, so OnScanned fills m_devices and the
 * list on the GUI thread. ShowDetails and SaveTo both read m_devices, which stays empty until
 * then.
 */
#include "device_scan_dialog.h"

#include "progress_wait.h"
#include "uikit/chooser.h"
#include "uikit/message_box.h"
#include "uikit/skin_draw.h"
#include "viewer_list.h"

#include <ctime>
#include <wx/accel.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using viewer::cp949;

namespace {
constexpr int kSave = wxID_SAVE; // the menu commands 32788 and 32789 are beyond what wx allows
constexpr int kClose = wxID_CLOSE;
} // namespace

CDeviceScanDlg::CDeviceScanDlg(wxWindow* parent, wxImageList* images, viewer::PageTable os_table,
                               std::function<viewer::DeviceScan()> scan, int progress_limit_ms)
    : wxDialog(parent, wxID_ANY, SkinText(cp949("장치검색")), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_os(std::move(os_table)), m_scan(std::move(scan)), m_limit(progress_limit_ms) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(
                   this, wxID_ANY,
                   SkinText(cp949("윈도우를 설치하고 하드웨어 드라이버를 설치할때 PC케이스를 열지 않아도 "
                                  "장치의 이름을 확인할수 있어 장치드라이버를 설치하는데 도움이 됩니다."))),
               0, wxALL, 8);
    m_list = new CViewerListCtrl(this, 1037, wxDefaultPosition, wxSize(600, 220));
    if (images)
        m_list->SetImageList(images, wxIMAGE_LIST_SMALL);
    // An empty table gives the list its form before the scan has delivered anything.
    m_list->SetTable(viewer::DeviceScanTable({}));
    sizer->Add(m_list, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    auto* box = new wxStaticBoxSizer(wxVERTICAL, this, SkinText(cp949("디바이스 정보")));
    // Four columns hold two label and field pairs a row, so field 5 ends up on the right of the
    // third row.
    auto* grid = new wxFlexGridSizer(4, 4, 8);
    for (int i = 0; i < viewer::kDeviceFieldCount; ++i) {
        grid->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY,
                                   viewer::DeviceFieldLabels()[static_cast<size_t>(i)]),
                  0, wxALIGN_CENTER_VERTICAL);
        m_fields[static_cast<size_t>(i)] = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, wxString(),
                                                          wxDefaultPosition, wxSize(200, -1), wxTE_READONLY);
        grid->Add(m_fields[static_cast<size_t>(i)], 1, wxEXPAND);
    }
    box->Add(grid, 0, wxALL | wxEXPAND, 4);
    sizer->Add(box, 0, wxALL | wxEXPAND, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kSave, SkinText(cp949("저장"))), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, kClose, SkinText(cp949("종료"))));
    sizer->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
    SetSizerAndFit(sizer);

    // Accelerators arrive as menu events and clicks as button events, which is why save and close
    // are each bound twice.
    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_ALT, 'S', kSave);
    keys[1].Set(wxACCEL_ALT, WXK_F4, kClose);
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); }, kSave);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSave(); }, kSave);
    auto close = [this](wxCommandEvent&) {
        // EndModal is valid only while the dialog runs modally; shown any other way it has to go
        // through Close.
        if (IsModal())
            EndModal(wxID_OK);
        else
            Close();
    };
    Bind(wxEVT_BUTTON, close, kClose);
    Bind(wxEVT_MENU, close, kClose);
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED,
                 [this](wxListEvent& event) { ShowDetails(static_cast<int>(event.GetIndex())); });
    // Deferred to the event loop, so the scan and its progress window start after construction is
    // complete.
    CallAfter([this] { StartScan(); });
}

CDeviceScanDlg::~CDeviceScanDlg() {
    // The worker hands its rows to the dialog: it ends before the dialog goes.
    m_worker.Join();
}

std::string CDeviceScanDlg::Field(int i) const {
    return SkinTextCp949(m_fields.at(static_cast<size_t>(i))->GetValue());
}

void CDeviceScanDlg::StartScan() {
    // The worker gets its own copy of the scan function. An empty function counts as a scan with
    // no records.
    m_worker.Start([this, scan = m_scan] {
        viewer::DeviceScan result = scan ? scan() : viewer::DeviceScan{};
        auto devices = viewer::GroupDevices(result.records);
        // Grouping is already done on the worker; only the finished rows and the scanned flag
        // cross to the GUI thread. The lambda is mutable so that the rows can be moved on instead
        // of copied.
        CallAfter([this, devices = std::move(devices), ok = result.scanned]() mutable {
            OnScanned(std::move(devices), ok);
        });
        return 0;
    });
    // Created after the worker has started, because it asks Busy() to learn whether to go on
    // waiting. Its second callback does nothing, as the results come through OnScanned.
    auto* progress = new CProgressWaitDlg(
        this, cp949("정보를 수집하고 있습니다.잠시만 기다려 주십시요."), [this] { return m_worker.Busy(); },
        [](bool) {}, m_limit);
    progress->Show();
}

void CDeviceScanDlg::OnScanned(std::vector<viewer::ScannedDevice> devices, bool scanned) {
    m_devices = std::move(devices);
    m_scanned = scanned;
    m_list->SetTable(viewer::DeviceScanTable(m_devices));
    // Shows the first device without waiting for a selection; with no devices the range check in
    // ShowDetails makes this do nothing.
    ShowDetails(0);
}

void CDeviceScanDlg::ShowDetails(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_devices.size())
        return;
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    for (int i = 0; i < viewer::kDeviceFieldCount; ++i)
        m_fields[static_cast<size_t>(i)]->ChangeValue(
            SkinText(m_devices[static_cast<size_t>(row)].fields[static_cast<size_t>(i)]));
}

// Builds the page anew from the current devices and the local time at each save. Called before the
// scan has delivered, it works with an empty device list.
bool CDeviceScanDlg::SaveTo(const std::string& host_path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    viewer::BuildDeviceScanReport(m_page, m_os, m_devices, local);
    return m_page.SaveToFile(host_path);
}

void CDeviceScanDlg::OnSave() {
    const auto chosen = uikit::ChooseFiles(this, SkinText(cp949("검색된 장치드라이버 저장...")),
                                           SkinText(cp949("HTML|*.html|모든파일(*.*)|*")),
                                           uikit::FileChoice::Save, wxString(), "Report.html");
    // Nothing chosen means nothing is written and no message appears.
    if (chosen.empty())
        return;
    if (!SaveTo(chosen.front().utf8_string()))
        uikit::ShowMessage(this, SkinText(cp949("보고서를 저장하지 못했습니다.")), GetTitle(),
                           wxOK | wxICON_WARNING);
}
