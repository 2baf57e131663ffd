/*
 * Serves as the controller, pop-up, peer, host, task and clock seams in one object and keeps a
 * NoTray for the tray; Ports() hands out pointers to these, and a core calls back through them.
 * Results follow each interface's own convention, so 0 can mean loaded in one call and refused in
 * another. Background work never happens here: StartThread refuses the job and Post discards what
 * it is given.
 */
#pragma once

// Seams that do nothing and answer "no": for a core driven only through its endpoint (the benchmark, the
// fuzz target). The controller starts and pauses with success; nothing exists, runs or shows.
//
//     qvmon::NullPorts none;
//     qvmon::CMonitorCore core({}, none.Ports());

#include "qvmon/monitor_core.h"
#include "qvmon/ports.h"

namespace qvmon {

class NullPorts : public ControllerPort,
                  public PopupPort,
                  public PeerPort,
                  public HostPort,
                  public TaskPort,
                  public Clock {
public:
    // The initialisers follow the member order of MonitorPorts, so a field added or moved there
    // has to be matched here. The pointers are borrowed: this object must outlive every use of the
    // returned struct. The empty log function keeps refused actions silent, since an unset one
    // means standard error.
    MonitorPorts Ports() {
        return {this, &m_tray, this, this, this, this, this, [](std::string_view) {}};
    }

    int LoadDb(const std::string&, int) override { return 0; }
    int PtRelease() override { return 0; }
    int PtLoadDb(const std::string&, int) override { return 0; }
    int PtStart() override { return 0; }
    int KivLoad(const std::string&, int) override { return 0; }
    int KivBuild() override { return 0; }
    unsigned KivScanOpt(unsigned) override { return 0; }
    // 1, not 0: a 0 from Start means that the filter refused to start.
    int Start(const std::string&) override { return 1; }
    int Pause() override { return 1; }
    int Stop() override { return 1; }
    int UnloadDb() override { return 0; }
    void LoadExceptDb() override {}
    int Repair(const std::string&) override { return 0; }
    void ExceptAdd(const std::string&, const std::string&) override {}
    int RegistryWatchStart() override { return 0; }
    int RegistryWatchStop() override { return 0; }
    void Message(const std::string&, const std::string&) override {}
    bool Ask(const std::string&, const std::string&) override { return false; }
    void ShowAlert(const AlertView&, bool) override {}
    void HideAlert() override {}
    void ShowWatch(const WatchView&) override {}
    void HideWatch() override {}
    void ShowAbout(const std::string&, const std::string&) override {}
    bool WindowExists(const std::string&) override { return false; }
    void Send(const std::string&, std::uint32_t) override {}
    void Run(const std::string&, const std::string&) override {}
    void OpenAddress(const std::string&) override {}
    bool Online() override { return false; }
    void Quit() override {}
    bool FileExists(const std::string&) override { return false; }
    bool EndProcess(const std::string&, std::uint32_t) override { return false; }
    std::vector<std::uint8_t> ProgramIcon(const std::string&) override { return {}; }
    // The job is not called, so a loader started on this seam gets false back and never reports an
    // outcome.
    bool StartThread(std::function<void()>) override { return false; }
    void Post(std::function<void()>) override {}
    // The one real answer: time moves on, so due times are reached as in the program.
    std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }

private:
    NoTray m_tray;
};

} // namespace qvmon
