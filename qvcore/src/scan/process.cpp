// Processes and modules of the target, over the platform layer's process snapshots.

#include "qvcore/process.h"

#include "platform/path.h"
#include "platform/process.h"
#include "qvcore/engine.h"
#include "support/ascii.h"

#include <chrono>
#include <string>

namespace path = qv::platform::path;
namespace process = qv::platform::process;

namespace {

// A path that cannot be normalised is kept as given, so it still gets a key and can match a path
// spelled the same but for case.
std::string Normalised(std::string_view windowsPath) {
    auto normal = path::normalize(windowsPath, path::Limit::None);
    return normal ? std::move(*normal) : std::string(windowsPath);
}

bool IsExecutableName(std::string_view path) {
    return ascii::EndsWithNoCase(path, "exe") || ascii::EndsWithNoCase(path, "com");
}

// A path as modules are matched: normalised, then lower-cased.
CTextString ModuleKey(std::string_view windowsPath) {
    return CScanEngine::ToLower(Normalised(windowsPath));
}

// Gives the path as the module list spells it, not the key it was matched by. An empty result
// means either that no module matched or that the modules could not be listed.
CTextString FindModuleByKey(path::Resolver& resolver, int processId, const CTextString& wantedKey) {
    auto modules = process::list_modules(resolver, processId);
    if (!modules)
        return {};
    for (const auto& module : *modules)
        if (ModuleKey(module.path) == wantedKey)
            return CTextString(std::string_view(module.path));
    return {};
}

} // namespace

bool SameWindowsPath(std::string_view a, std::string_view b) {
    return ModuleKey(a) == ModuleKey(b);
}

CTextString FindModulePath(path::Resolver& resolver, int processId, std::string_view wanted) {
    return FindModuleByKey(resolver, processId, ModuleKey(wanted));
}

// Returns 1 when a module of the process is in detectedFiles, else 0, also when the modules cannot
// be listed. killList gains at most one line: the detected image itself, or the executable that
// loaded a detected module. With no executable among the modules the result can be 1 and killList
// unchanged.
int ProcessHasDetectedModule(path::Resolver& resolver, int processId, std::string_view imageName,
                             CFoldedTextSet& detectedFiles, CTextString& killList) {
    auto modules = process::list_modules(resolver, processId);
    if (!modules)
        return 0;
    int result = 0;
    bool detectedMet = false;
    bool executableKnown = false;
    CTextString executable;
    for (const auto& module : *modules) {
        const CTextString lowerPath = CScanEngine::ToLower(module.path);
        const std::string_view name = path::file_name(lowerPath.View());
        const bool detected = detectedFiles.Contains(lowerPath);
        if (detected && process::same_image(name, imageName)) {
            killList.Append(module.path.c_str()).Append("\r\n");
            return 1;
        }
        if (IsExecutableName(module.path)) {
            executable = CTextString(std::string_view(module.path));
            // The detected module came before any executable, as in a.dll, then app.exe: app.exe
            // is appended here and the result is already 1.
            if (detectedMet) {
                killList.AppendString(executable).Append("\r\n");
                return result;
            }
            executableKnown = true;
        }
        if (detected) {
            result = 1;
            detectedMet = true;
            // The other order, app.exe then a.dll: the last executable seen so far is appended.
            // Without one the loop goes on until it meets one.
            if (executableKnown) {
                killList.AppendString(executable).Append("\r\n");
                return result;
            }
        }
    }
    return result;
}

bool TerminateProcessById(path::Resolver& resolver, int processId) {
    return static_cast<bool>(process::terminate(resolver, processId, std::chrono::milliseconds(2000)));
}

// False only for a null path or when the processes cannot be listed; true says nothing of whether
// a process matched or was ended.
bool KillProcessByImage(path::Resolver& resolver, const char* filePath, PathForm form) {
    if (!filePath)
        return false;
    auto processes = process::list_processes(resolver);
    if (!processes)
        return false;
    const int self = process::current_pid();
    std::string ownName;
    for (const auto& p : *processes)
        if (p.pid == self)
            ownName = std::string(process::file_name(p.image_path));
    const std::string_view wantedName = path::file_name(filePath);
    // Made once for every process that runs an image of that name.
    const CTextString wantedKey =
        form == PathForm::Normalised ? CScanEngine::ToLower(filePath) : ModuleKey(filePath);

    for (const auto& p : *processes) {
        const std::string_view name = process::file_name(p.image_path);
        if (CScanEngine::ToLower(name).View() == "[system process]" || !process::same_image(name, wantedName))
            continue;
        // Passes over this process and any other running under the same image name. If its own
        // name was not found, only the process id protects it.
        if (p.pid == self || (!ownName.empty() && process::same_image(name, ownName)))
            continue;
        // The same file name in another folder is not enough: a module's whole path must match. A
        // process whose modules cannot be listed is passed over too.
        if (FindModuleByKey(resolver, p.pid, wantedKey).IsEmpty())
            continue;
        // At most one process is ended, whether or not it could be.
        TerminateProcessById(resolver, p.pid);
        break;
    }
    return true;
}
