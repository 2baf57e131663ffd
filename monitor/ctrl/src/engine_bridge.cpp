// The monitor's calls into the detection engine's routines, built from the same source.

#include "engine_bridge.h"

#include "qvcore/engine.h"
#include "qvcore/file_check.h"
#include "qvcore/path_macros.h"
#include "qvcore/process.h"
#include "qvmonctrl/tables.h"
#include "support/text_string.h"

// Wraps one engine object, which holds the target's folder and special folders for the path calls.
// The constructor settles the target first, because macros and folder queries read what it set up.
// The static calls need no engine object and pass straight to the engine's global functions.
MonitorEngineBridge::MonitorEngineBridge(const std::string& targetFolder)
    : m_engine(std::make_unique<CScanEngine>()) {
    // The special folders are worked out again only when the target changes; otherwise the
    // engine's own stay in use.
    if (!targetFolder.empty() && targetFolder != m_engine->Target().folder) {
        m_engine->Target().folder = targetFolder;
        InitSpecialFolders(*m_engine);
    }
    m_targetFolder = m_engine->Target().folder;
}

// Defined here because the header only declares CScanEngine, and unique_ptr needs the full type to
// delete it.
MonitorEngineBridge::~MonitorEngineBridge() = default;

std::string MonitorEngineBridge::ExpandMacros(std::string_view text) const {
    CTextString expanded(text);
    ExpandPathMacros(*m_engine, expanded);
    return std::string(expanded.View());
}

MonitorFolders MonitorEngineBridge::Folders() const {
    return MonitorFolders{CTextString::Lowered(m_engine->Target().specialFolders[kFolderTemp]),
                          CTextString::Lowered(m_engine->Target().specialFolders[kFolderDownloadedPrograms])};
}

std::vector<std::string> MonitorEngineBridge::SystemFolders() const {
    std::vector<std::string> folders;
    for (int folder : {kFolderWindows, kFolderSystem}) {
        std::string text = CTextString::Lowered(m_engine->Target().specialFolders[folder]);
        // "c:\windows\" becomes "c:\windows"; a folder that is empty after this is left out.
        while (!text.empty() && text.back() == '\\')
            text.pop_back();
        if (!text.empty())
            folders.push_back(std::move(text));
    }
    return folders;
}

int MonitorEngineBridge::BuildSignatureEngine() {
    return m_engine->BuildSignatureEngine();
}

std::string MonitorEngineBridge::FormDetectionName(std::string_view name, std::uint32_t size) {
    // The leading "::" picks the global function; without it this method would call itself.
    return std::string(::FormDetectionName(name, size).View());
}

bool MonitorEngineBridge::HasMzHeader(const std::string& hostPath) {
    return ::HasMzHeader(hostPath.c_str());
}

bool MonitorEngineBridge::KillProcessByImage(qv::platform::path::Resolver& resolver,
                                             const std::string& path) {
    return ::KillProcessByImage(resolver, path.c_str());
}
