/*
 * Finds qvmon by its window title, sends it command codes and starts it when it is not there. The
 * title is read from the language file on each call, so caller and qvmon must use the same one.
 */
#include "qvmon/monitor_client.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "qvmon/monitor_core.h"

namespace qvmon {

namespace ipc = qv::platform::ipc;

std::string MonitorTitle(const std::string& langFile) {
    return common::LangText(langFile, "ID_QVMON_TITLE", kDefaultMonitorTitle);
}

bool MonitorRuns(const std::string& langFile) {
    return ipc::window_exists(MonitorTitle(langFile));
}

qv::Result<std::int64_t> SendMonitorCommand(const std::string& langFile, std::uint32_t code) {
    return ipc::send_message(MonitorTitle(langFile), code);
}

// 0 stands for paused, still loading and no answer alike.
int QueryProtectionState(const std::string& langFile) {
    auto answer = SendMonitorCommand(langFile, ipc::COPYDATA_QUERY_STATE);
    return answer && *answer == ipc::PROTECTION_RUNNING ? 1 : 0;
}

qv::Result<void> StartMonitor(const std::string& programFolder) {
    auto program = QV_TRY(common::ProgramFolderPath(programFolder, "qvmon"));
    return common::RunProgram(program, "/s");
}

qv::Result<int> ToggleProtection(const std::string& langFile, const std::string& programFolder) {
    const std::string config = common::GetConfigPath(programFolder);
    int state = 1;
    if (MonitorRuns(langFile)) {
        // A running guard gets the close code and REALTIME becomes 0; a paused or loading one gets
        // the start code and it becomes 1. With no window, qvmon is started instead, and a failed
        // start stores 0.
        const int running = QueryProtectionState(langFile);
        (void)SendMonitorCommand(langFile, running == 1 ? ipc::COPYDATA_CLOSE : ipc::COPYDATA_START);
        state = running == 1 ? 0 : 1;
    } else if (auto started = StartMonitor(programFolder); !started) {
        (void)common::WriteConfigInt(common::setting::kRealtime, 0, config);
        return started.error();
    }
    QV_TRY(common::WriteConfigInt(common::setting::kRealtime, state, config));
    return state;
}

} // namespace qvmon
