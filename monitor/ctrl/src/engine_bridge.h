#pragma once

// What the monitor takes from the detection engine, in one place: the path macros and special folders
// of the target, the signature engine's build, the form of a detection name, the "MZ" test and the
// ending of a program that runs a detected file.

#include "qvmonctrl/decisions.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CScanEngine;

namespace qv::platform::path {
class Resolver;
}

class MonitorEngineBridge {
public:
    // The engine's folders of the target in prefix folder (the default target when empty).
    explicit MonitorEngineBridge(const std::string& targetFolder);
    ~MonitorEngineBridge();
    MonitorEngineBridge(const MonitorEngineBridge&) = delete;
    MonitorEngineBridge& operator=(const MonitorEngineBridge&) = delete;

    const std::string& TargetFolder() const { return m_targetFolder; }
    std::string ExpandMacros(std::string_view text) const;
    MonitorFolders Folders() const;
    // The Windows and system folders, lower case, without a trailing "\".
    std::vector<std::string> SystemFolders() const;
    // Creates "TEMP" in the Windows folder, hands it to the signature engine and builds it.
    int BuildSignatureEngine();

    static std::string FormDetectionName(std::string_view name, std::uint32_t size);
    static bool HasMzHeader(const std::string& hostPath);
    static bool KillProcessByImage(qv::platform::path::Resolver& resolver, const std::string& path);

private:
    std::string m_targetFolder;
    std::unique_ptr<CScanEngine> m_engine;
};
