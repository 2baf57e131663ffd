/*
 * Sets up and removes the Explorer menu, and passes the items chosen in it to the main program.
 * The registry part writes the menu's class, its handlers and its approval, and removes the same
 * set again; ApplyShellMenu works one step above, changing the application paths and running a
 * given tool on the menu's library. A hand-over travels in two parts: the paths in a list file,
 * and the command as a window message or a start switch. The list is put in place first, so that
 * whoever receives the command finds it there.
 */
#include "filesecret/shell_menu.h"

#include "platform/ipc.h"
#include "platform/regular_file.h"
#include "platform/shell_open.h"
#include "platform/text.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace filesecret {

namespace registry = qv::platform::registry;
namespace stdfs = std::filesystem;
using qv::Error;
using qv::ErrorCode;

namespace {

// The name the menu shows itself under in the class keys.
const std::string kShellMenuName = qv::platform::text::cp949("MORVA 파일보안 탐색기 메뉴");
constexpr std::string_view kApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

std::string ClassKey() {
    return "SOFTWARE\\Classes\\CLSID\\" + std::string(kShellMenuClsid);
}
std::string HandlerKey(std::string_view kind) {
    return "SOFTWARE\\Classes\\" + std::string(kind) + "\\shellex\\ContextMenuHandlers\\" +
           std::string(kShellMenuHandler);
}
// "*" stands for files of any type and "Directory" for folders. Registering and unregistering both
// walk this list, so a kind added here is also removed again.
constexpr std::string_view kHandlerKinds[] = {"*", "Directory"};

// Adds the separator a path may lack. An empty folder stays empty, because a lone "/" would turn a
// relative name into one at the root.
std::string Folder(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::span<const ShellMenuEntry> ShellMenuEntries() {
    namespace text = qv::platform::text;
    // Converted once; the entries' views point into these.
    static const std::string kTexts[] = {
        text::cp949("MORVA 파일보안으로 암호화(&E)"),
        text::cp949("선택한 파일과 폴더를 암호화된 실행파일로 만듭니다."),
        text::cp949("MORVA 파일보안으로 완전삭제(&D)"),
        text::cp949("선택한 파일과 폴더를 복구할 수 없도록 지웁니다."),
    };
    // The returned span points at this table, which is static so that it outlives the call.
    static const ShellMenuEntry kEntries[] = {
        {0, "encrypt", kTexts[0], kTexts[1]},
        {1, "shred", kTexts[2], kTexts[3]},
    };
    return kEntries;
}

// Switching off with the library C:\P\m.dll gives /u /s "C:\P\m.dll". The quotes keep a path with
// spaces together as one argument.
std::string ShellMenuToolParameters(bool on, std::string_view libraryWindows) {
    return std::string(on ? "/s " : "/u /s ") + "\"" + std::string(libraryWindows) + "\"";
}

// The application paths are changed first and stay changed if the tool then fails. A missing
// library or an empty tool counts as success, with just the paths applied.
qv::Result<void> ApplyShellMenu(const registry::Registry& registry, const ShellMenuPlace& place, bool on,
                                const RegistrationTool& tool) {
    QV_TRY(on ? RegisterAppPaths(registry, place.programFolderWindows) : UnregisterAppPaths(registry));
    // The tool runs only when the menu's library is there.
    std::error_code ec;
    if (!stdfs::is_regular_file(Folder(place.programFolder) + std::string(kShellMenuLibrary), ec) || !tool)
        return {};
    // programFolderWindows is joined as it stands and so must end with its separator, unlike
    // programFolder, which Folder completes.
    return tool(ShellMenuToolParameters(on, place.programFolderWindows + std::string(kShellMenuLibrary)));
}

// Writes the keys one after another and stops at the first failure, leaving those already written;
// UnregisterShellMenuServer copes with such a partial set.
qv::Result<void> RegisterShellMenuServer(const registry::Registry& registry,
                                         std::string_view libraryWindows) {
    auto cls = QV_TRY(registry.create_key(registry::Root::LocalMachine, ClassKey()));
    QV_TRY(cls.set_string("", kShellMenuName));
    auto server = QV_TRY(cls.create("InprocServer32"));
    QV_TRY(server.set_string("", libraryWindows));
    // Explorer loads menu handlers into single-threaded apartments, which this value declares the
    // library made for.
    QV_TRY(server.set_string("ThreadingModel", "Apartment"));
    for (std::string_view kind : kHandlerKinds) {
        auto handler = QV_TRY(registry.create_key(registry::Root::LocalMachine, HandlerKey(kind)));
        QV_TRY(handler.set_string("", kShellMenuClsid));
    }
    auto approved = QV_TRY(registry.create_key(registry::Root::LocalMachine, kApprovedKey));
    return approved.set_string(kShellMenuClsid, kShellMenuName);
}

// Tests for each key before deleting it, so a second call, or one after a partial registration,
// succeeds.
qv::Result<void> UnregisterShellMenuServer(const registry::Registry& registry) {
    for (std::string_view kind : kHandlerKinds)
        if (registry.key_exists(registry::Root::LocalMachine, HandlerKey(kind)))
            QV_TRY(registry.delete_tree(registry::Root::LocalMachine, HandlerKey(kind)));
    if (registry.key_exists(registry::Root::LocalMachine, ClassKey()))
        QV_TRY(registry.delete_tree(registry::Root::LocalMachine, ClassKey()));
    // Opened, not created: without the key there is nothing to take out. Other extensions are
    // listed in it too, so just this menu's value is deleted.
    auto approved = registry.open_key(registry::Root::LocalMachine, kApprovedKey);
    if (approved && approved->has_value(kShellMenuClsid))
        QV_TRY(approved->delete_value(kShellMenuClsid));
    return {};
}

qv::Result<void> HandOverFromShellMenu(const std::string& programFolder, StartSwitch command,
                                       const std::vector<std::string>& items) {
    const auto code = CodeForSecondCopy(command);
    if (!code)
        return Error(ErrorCode::Invalid, "the menu hands items over for encryption or deletion only");
    const std::string folder = Folder(programFolder);
    const std::string list = folder + std::string(kHandOverFile);
    // A list the window has not taken yet keeps its items: the window adds each path once.
    std::string text;
    // A list that exists but cannot be read stops the hand-over; going on would replace it and
    // lose the items it holds. A missing list is the normal case and starts empty.
    if (auto earlier = qv::platform::read_regular_file(list, 1 << 20))
        text = std::move(*earlier);
    else if (earlier.error().code() != ErrorCode::NotFound)
        return Error(earlier.error().code(), "the hand-over list " + list + ": " + earlier.error().message());
    // Ends an unfinished last line, so that its path does not run together with the first new one.
    if (!text.empty() && text.back() != '\n')
        text += "\r\n";
    for (const auto& item : items)
        text += item + "\r\n";
    // The process id keeps two hand-overs running at once from writing the same temporary file. It
    // lies beside the list, so the rename swaps the whole list in one step and a reader does not
    // meet half of it.
    const std::string temporary = list + ".~" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the test, so that a full disk shows up here and not unnoticed when the
        // stream closes.
        out.flush();
        if (!out) {
            std::error_code ignored;
            stdfs::remove(temporary, ignored);
            return Error(ErrorCode::Io, "the hand-over list " + list + " cannot be written");
        }
    }
    std::error_code ec;
    stdfs::rename(temporary, list, ec);
    if (ec) {
        stdfs::remove(temporary, ec);
        return Error(ErrorCode::Io, "the hand-over list " + list + " cannot be put in place");
    }
    namespace ipc = qv::platform::ipc;
    // The message carries just the command code, since the paths are already in the list. If no
    // window is there or the message fails, a new program is started with the matching switch.
    if (ipc::window_exists(kWindowTitle)) {
        auto sent = ipc::send_message(kWindowTitle, *code);
        if (sent)
            return {};
        // The window went away meanwhile: a new copy takes the list.
    }
    return qv::platform::shell::start_program(folder + "QvFileSecret",
                                              {command == StartSwitch::Encrypt ? "/E" : "/D"});
}

} // namespace filesecret
