#include "qvmon/monitor_client.h"

#include "common/files.h"
#include "common/launch.h"
#include "common/settings.h"
#include "platform/ipc.h"
#include "qvmon/monitor_core.h"

namespace qvmon {

namespace ipc = qv::platform::ipc;

std::string MonitorTitle(const std::string& langFile) {
    std::string title = common::GetLangText("LANG", "ID_QVMON_TITLE", langFile);
    return title.empty() ? std::string(kDefaultMonitorTitle) : title;
}

bool MonitorRuns(const std::string& langFile) {
    return ipc::window_exists(MonitorTitle(langFile));
}

qv::Result<std::int64_t> SendMonitorCommand(const std::string& langFile, std::uint32_t code) {
    return ipc::send_message(MonitorTitle(langFile), code);
}

int QueryProtectionState(const std::string& langFile) {
    auto answer = SendMonitorCommand(langFile, ipc::COPYDATA_QUERY_STATE);
    return answer && *answer == 1 ? 1 : 0;
}

qv::Result<void> StartMonitor(const std::string& programFolder) {
    auto program = QV_TRY(common::ProgramFolderPath(programFolder, "qvmon"));
    return common::RunProgram(program, "/s");
}

} // namespace qvmon
