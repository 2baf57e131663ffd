/*
 * Holds the program's rules that need no window: reading and writing the ini settings, turning
 * switches and codes into actions, taking the hand-over list and wording the delete question. A
 * second copy turns its switch into a code, which ActionForCode turns back into an action.
 * TakeHandOverList, HandOverHostPaths and NewRows follow one another as listed items become page
 * rows.
 */
#include "filesecret/file_secret_app.h"

#include "common/settings.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace filesecret {

namespace registry = qv::platform::registry;
namespace ini = qv::platform::ini;
using qv::Error;
using qv::ErrorCode;

AppSettings ReadAppSettings(const std::string& iniFile) {
    AppSettings s;
    s.deleteAfterEncrypt = ini::get_int(iniFile, "ENCRYPT", "DELETE_AFTER_ENCRYPT", 0) != 0;
    s.tray = ini::get_int(iniFile, "SETUP", "TRAY", 0) != 0;
    s.contextMenu = ini::get_int(iniFile, "SETUP", "CONTEXTMENU", 0) != 0;
    s.overwrite = ini::get_int(iniFile, "SETUP", "OVERWRITE", 0);
    return s;
}

qv::Result<void> WriteSetupSettings(const AppSettings& s, const std::string& iniFile) {
    // The first failed write ends the function, so the keys before it may already be changed.
    // DELETE_AFTER_ENCRYPT is not written here; WriteDeleteAfterEncrypt does that.
    QV_TRY(common::WriteConfigInt("SETUP", "TRAY", s.tray ? 1 : 0, iniFile));
    QV_TRY(common::WriteConfigInt("SETUP", "CONTEXTMENU", s.contextMenu ? 1 : 0, iniFile));
    return common::WriteConfigInt("SETUP", "OVERWRITE", s.overwrite, iniFile);
}

int OverwriteAtPosition(int position) {
    position = std::clamp(position, 0, 4);
    // Positions 0 to 4 give 20, 15, 10, 5 and 1. The last is a special case because 20 - 5 * 4
    // would be 0 passes.
    return position == 4 ? 1 : 20 - 5 * position;
}

int SliderPosition(int overwrite) {
    const int shown = overwrite == 0 ? 1 : overwrite;
    // Integer division picks the step: 20 gives 0, 7 gives 4 - 1 = 3, and 1 gives 4. The clamp
    // keeps a stray ini number on the slider.
    return std::clamp(4 - shown / 5, 0, 4);
}

StartSwitch ParseStartSwitch(std::string_view commandLine) {
    if (commandLine.size() == 2 && commandLine[0] == '/') {
        // The cast keeps a byte above 127 from reaching toupper as a negative value, which is
        // undefined.
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(commandLine[1])));
        if (c == 'E')
            return StartSwitch::Encrypt;
        if (c == 'D')
            return StartSwitch::Delete;
    }
    return StartSwitch::Window;
}

std::optional<std::uint32_t> CodeForSecondCopy(StartSwitch start) {
    switch (start) {
    case StartSwitch::Encrypt:
        return 100;
    case StartSwitch::Delete:
        return 101;
    default:
        return std::nullopt;
    }
}

qv::Result<std::vector<std::string>> TakeHandOverList(const std::string& programFolder) {
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string file = folder + std::string(kHandOverFile);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return Error(ErrorCode::NotFound, "no hand-over list");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error(ErrorCode::Denied, "the hand-over list " + file + " cannot be read");
    std::vector<std::string> items;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            items.push_back(line);
    }
    // The stream is closed first, since Windows may refuse to delete a file that is still open.
    in.close();
    // Read once: a list left behind would be handed over again at the next start.
    if (!std::filesystem::remove(file, ec) || ec)
        return Error(ErrorCode::Denied, "the hand-over list " + file + " cannot be deleted: " + ec.message());
    return items;
}

std::vector<std::string> NewRows(const std::vector<std::string>& rows,
                                 const std::vector<std::string>& items) {
    std::vector<std::string> added;
    const auto known = [&](const std::string& path) {
        const auto same = [&](const std::string& other) {
            // Compared with the rows and with what this call already accepted, so the first
            // spelling wins: rows {"/a/X"} and items {"/a/x", "/b", "/B"} add only "/b".
            return qv::platform::text::equal_ignoring_case_cp949(other, path);
        };
        return std::any_of(rows.begin(), rows.end(), same) || std::any_of(added.begin(), added.end(), same);
    };
    for (const auto& item : items)
        if (!known(item))
            added.push_back(item);
    return added;
}

HostItems HandOverHostPaths(const std::vector<std::string>& items, qv::platform::path::Resolver& resolver) {
    HostItems out;
    for (const auto& item : items) {
        // A leading slash marks a host path in CP949, which only needs converting; anything else
        // goes through the resolver. A refused item keeps its reason and does not stop the others.
        auto host = item.starts_with('/') ? qv::platform::text::cp949_to_utf8(item) : resolver.to_host(item);
        if (host)
            out.paths.push_back(std::move(*host));
        else
            out.refused.push_back(item + ": " + host.error().message());
    }
    return out;
}

qv::Result<void> WriteDeleteAfterEncrypt(bool on, const std::string& iniFile) {
    return common::WriteConfigInt("ENCRYPT", "DELETE_AFTER_ENCRYPT", on ? 1 : 0, iniFile);
}

CodeAction ActionForCode(std::uint32_t code, bool tray) {
    CodeAction a;
    switch (code) {
    case 100:
        a.kind = CodeAction::Kind::Encrypt;
        a.restore = true;
        break;
    case 101:
        a.kind = CodeAction::Kind::Delete;
        // With the tray in use the window stays as it is for a delete; without it the window is
        // brought up.
        a.restore = !tray;
        // A list any program of the user may write must not destroy files unasked.
        a.askBeforeRun = true;
        a.closeAfterRun = !tray;
        break;
    case 200:
        a.kind = CodeAction::Kind::Close;
        break;
    default:
        break;
    }
    return a;
}

qv::Result<void> RegisterAppPaths(const registry::Registry& reg, std::string_view folderWindows) {
    auto key = QV_TRY(reg.create_key(registry::Root::LocalMachine, kAppPathsKey));
    // The file name is appended as is, so folderWindows must end with its separator.
    QV_TRY(key.set_string("", std::string(folderWindows) + "QvFileSecret.exe"));
    return key.set_string("Path", folderWindows);
}

qv::Result<void> UnregisterAppPaths(const registry::Registry& reg) {
    // A missing key counts as success, so unregistering twice is harmless.
    if (!reg.key_exists(registry::Root::LocalMachine, kAppPathsKey))
        return {};
    return reg.delete_tree(registry::Root::LocalMachine, kAppPathsKey);
}

std::string ShredQuestion(size_t files, size_t folders, const std::vector<std::string>& chosen,
                          bool afterEncrypt) {
    std::string what = "파일 " + std::to_string(files) + "개";
    if (folders > 0)
        what += "와 폴더 " + std::to_string(folders) + "개";
    std::string text = afterEncrypt ? "암호화를 마친 뒤 원본 " + what + "를 복구불가능하게 삭제합니다."
                                    : what + "를 복구불가능하게 삭제합니다.";
    text += "\n삭제한 파일은 되살릴 수 없습니다. 계속하시겠습니까?\n";
    constexpr size_t kShown = 10;
    for (size_t i = 0; i < chosen.size() && i < kShown; ++i)
        text += "\n" + chosen[i];
    // With 12 chosen paths, ten are listed and this line counts the other 2.
    if (chosen.size() > kShown)
        text += "\n외 " + std::to_string(chosen.size() - kShown) + "개";
    return text;
}

} // namespace filesecret
