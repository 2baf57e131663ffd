/*
 * Loads the protection databases through the controller on a separate thread and brings the
 * outcome back to the window thread. Start copies the paths into a job, LoadDatabases runs there
 * and stops at the first failure that counts, and a posted closure sets the ready flag and calls
 * the finished callback. A shared cell tells that closure whether the loader still exists.
 * ReloadProtectionTargets redoes only the target part, on its caller's thread.
 */
#include "database_loader.h"

#include "common/files.h"
#include "common/settings.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace qvmon {

namespace {

// A database file named relative to the program folder, when it is a file (a folder or nothing: none).
std::optional<std::string> PresentFile(const std::string& folder, std::string_view relative) {
    if (relative.empty())
        return std::nullopt;
    auto path = common::ProgramFolderPath(folder, relative);
    if (!path)
        return std::nullopt;
    // The error_code form does not throw; a path that cannot be examined counts as absent.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
        return std::nullopt;
    return *path;
}

// Unlike PresentFile, this yields a path even when none resolves or no file is there, so PtLoadDb
// is called either way.
std::string FolderPath(const std::string& folder, std::string_view relative) {
    auto path = common::ProgramFolderPath(folder, relative);
    return path ? *path : common::AppendPathSeparator(folder, true) + std::string(relative);
}

} // namespace

// An absent file is skipped and is no failure; a name, size or signature file that is present but
// refused ends the load with its name. Results for the user patterns and protection targets are
// ignored. An early return does not unload what was loaded before it.
LoadOutcome LoadDatabases(ControllerPort& controller, const std::string& folder, const std::string& langFile,
                          const std::string& configFile) {
    const auto lang = [&](std::string_view key) { return common::LangText(langFile, key); };
    if (auto user = PresentFile(folder, "data\\qvuser.qvd"))
        (void)controller.LoadDb(*user, 0);
    if (common::ReadConfigInt(common::setting::kDatabaseUse, configFile) != 0) {
        controller.PtRelease();
        controller.PtLoadDb(FolderPath(folder, "Data\\ptb.usr"), 0);
        controller.PtLoadDb(FolderPath(folder, "Data\\ptu.usr"), 1);
        controller.PtStart();
    }
    const std::string names = lang("ID_QVMON_NORMAL_DB");
    if (auto file = PresentFile(folder, names); file && controller.LoadDb(*file, 0) != 0)
        return {false, names};
    const std::string sizes = lang("ID_SDB");
    if (auto file = PresentFile(folder, sizes); file && controller.LoadDb(*file, 1) != 0)
        return {false, sizes};

    struct SignatureFile {
        std::string name;
        int mode;
    };
    // The order is the load order, and the loop treats the last entry apart by its position, so a
    // new file belongs before it.
    const SignatureFile signatures[] = {
        {"data\\qvavuserndb.qvd", 100}, {"data\\qvavusercdb.qvd", 101}, {lang("ID_KIV_NDB3"), 0},
        {lang("ID_KIV_NDB2"), 0},       {lang("ID_KIV_NDB"), 0},        {lang("ID_KIV_CDB"), 1},
    };
    bool loaded = false;
    bool lastPresent = false;
    for (size_t i = 0; i < std::size(signatures); ++i) {
        auto file = PresentFile(folder, signatures[i].name);
        if (i + 1 == std::size(signatures))
            lastPresent = file.has_value();
        if (!file)
            continue;
        if (controller.KivLoad(*file, signatures[i].mode) != 0)
            return {false, signatures[i].name};
        if (i + 1 < std::size(signatures))
            loaded = true;
    }
    // Either flag means at least one file was loaded, as a refused one has already returned. If
    // only the last file exists, loaded is false but lastPresent is true, and the build still
    // runs; with no file it is skipped and the load succeeds.
    if ((lastPresent || loaded) && controller.KivBuild() != 0)
        return {false, "signature engine build"};
    controller.KivScanOpt(96);
    if (auto user = PresentFile(folder, "data\\qvuserp.qvd"))
        (void)controller.LoadDb(*user, 1);
    return {};
}

CDatabaseLoader::CDatabaseLoader(const CMonitorContext& context, Finished finished)
    : m_context(context), m_finished(std::move(finished)), m_alive(std::make_shared<CDatabaseLoader*>(this)) {
}

// Posted work may outlive the loader; it finds null in the cell and does nothing. Check and use
// are not locked, so destruction belongs on the window thread, where that work runs.
CDatabaseLoader::~CDatabaseLoader() {
    *m_alive = nullptr;
}

bool CDatabaseLoader::Start() {
    const MonitorPorts& ports = m_context.Ports();
    ControllerPort* controller = ports.controller;
    TaskPort* tasks = ports.tasks;
    std::weak_ptr<CDatabaseLoader*> alive = m_alive;
    // Cleared before the thread exists, so it stays false during the load and also when the thread
    // cannot be made.
    m_ready.store(false);
    const MonitorEnvironment& env = m_context.Env();
    // The strings are copied, so the thread does not read the context. The controller and task
    // seams are raw pointers and must outlive the job, which nothing here waits for.
    return tasks->StartThread([=, folder = env.programFolder, lang = env.langFile, config = env.configFile] {
        LoadOutcome outcome = LoadDatabases(*controller, folder, lang, config);
        // The loader touches no widget: what the window shows of its end runs on the window thread.
        tasks->Post([alive, outcome] {
            auto self = alive.lock();
            if (!self || !*self)
                return;
            // Set before the callback, so that the callback already sees a ready loader. A failed
            // load leaves it false but is reported all the same.
            if (outcome.ok)
                (*self)->m_ready.store(true);
            (*self)->m_finished(outcome);
        });
    });
}

void CDatabaseLoader::ReloadProtectionTargets() const {
    ControllerPort& controller = *m_context.Ports().controller;
    const MonitorEnvironment& env = m_context.Env();
    // Released before the setting is read, so turning the setting off leaves the release as the
    // only step.
    controller.PtRelease();
    if (common::ReadConfigInt(common::setting::kDatabaseUse, env.configFile) == 1) {
        controller.PtLoadDb(FolderPath(env.programFolder, "Data\\ptb.usr"), 0);
        controller.PtLoadDb(FolderPath(env.programFolder, "Data\\ptu.usr"), 1);
        controller.PtStart();
    }
}

} // namespace qvmon
