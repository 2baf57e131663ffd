#pragma once

// CDeviceScanDlg: "장치검색". On opening it runs the library's PCI scan on a worker behind the progress
// dialog, lists the devices by group, shows the eleven identity fields of the chosen row, and saves the
// list as an HTML page (Alt+S; the file is asked for with a save dialog). Workers never touch widgets.

#include "common/worker_thread.h"
#include "viewer/device_scan.h"

#include <array>
#include <functional>
#include <wx/dialog.h>
#include <wx/listctrl.h>

class CViewerListCtrl;
class CProgressWaitDlg;
class wxImageList;
class wxTextCtrl;

class CDeviceScanDlg : public wxDialog {
public:
    // `os_table`: the operating-system page's table, for the saved page's header. `scan` runs on the worker.
    CDeviceScanDlg(wxWindow* parent, wxImageList* images, viewer::PageTable os_table,
                   std::function<viewer::DeviceScan()> scan = viewer::ScanDevices,
                   int progress_limit_ms = 60000);
    ~CDeviceScanDlg() override;

    CViewerListCtrl* List() const { return m_list; }
    const std::vector<viewer::ScannedDevice>& Devices() const { return m_devices; }
    // The text of detail field i (DeviceFieldLabels order).
    std::string Field(int i) const;
    bool Busy() const { return m_worker.Busy(); }
    bool Scanned() const { return m_scanned; }
    // Shows row i's fields, as choosing the row does.
    void ShowDetails(int row);
    // Writes the page to a host path; false when it could not be written.
    bool SaveTo(const std::string& host_path);

private:
    void StartScan();
    void OnScanned(std::vector<viewer::ScannedDevice> devices, bool scanned);
    void OnSave();

    CViewerListCtrl* m_list;
    std::array<wxTextCtrl*, viewer::kDeviceFieldCount> m_fields{};
    viewer::PageTable m_os;
    std::function<viewer::DeviceScan()> m_scan;
    int m_limit;
    std::vector<viewer::ScannedDevice> m_devices;
    bool m_scanned = false;
    common::CHtmlBuilder m_page;
    common::CFunctionWorker m_worker; // last: it goes first, waiting for the scan
};
