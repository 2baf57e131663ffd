#pragma once

// How the other programs drive qvmon: its window title, a command code sent to it, the protection state
// and qvmon's start with "/s". The main program's protection switch is built on these.
//
//     const std::string lang = common::GetLanguageFilePath(registry);
//     if (qvmon::QueryProtectionState(lang) == 0 && !qvmon::MonitorRuns(lang))
//         qvmon::StartMonitor(common::GetProgramFolder());              // starts protection
//     qvmon::SendMonitorCommand(lang, ipc::COPYDATA_CLOSE);               // switch off

#include "support/result.h"

#include <cstdint>
#include <string>

namespace qvmon {

// ID_QVMON_TITLE of the language file, or the title qvmon falls back on when the file has none.
std::string MonitorTitle(const std::string& langFile);

// True while qvmon's window is open.
bool MonitorRuns(const std::string& langFile);

// Sends code (no record) to qvmon and returns its answer; NotFound when qvmon does not run or does not
// answer in time.
qv::Result<std::int64_t> SendMonitorCommand(const std::string& langFile, std::uint32_t code);

// The state of protection as the main program stores it: 1 while it runs, 0 while paused, while it is
// still starting (its databases load) or when qvmon does not run.
int QueryProtectionState(const std::string& langFile);

// Starts qvmon of the program folder with "/s" (not waited for); it loads its databases and starts
// protection.
qv::Result<void> StartMonitor(const std::string& programFolder);

// The real-time switch of the main program's scan-options page; the state it shows afterwards (1 on, 0 off).
// With qvmon running it asks the state (206) and sends 200 (stop protection and exit) when protection runs,
// 203 (resume) when paused; without qvmon it starts qvmon with "/s". [BASE] REALTIME of QvCfg.ini in
// programFolder gets the new state. When qvmon cannot be started the switch stays off (REALTIME 0) and the
// start's failure is returned.
qv::Result<int> ToggleProtection(const std::string& langFile, const std::string& programFolder);

} // namespace qvmon
