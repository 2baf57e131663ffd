/*
 * Walks the autostart places of the target's registry one after another, turns each entry into a
 * file path and hands it at once to the examine callback, on the same thread. The three walkers
 * share one pattern: open the key, step an index until the enumeration runs out, and ask the run
 * control before each entry. A missing key is passed over silently, while another failure to open
 * or enumerate is reported and ends that place only, so the next one still gets its turn.
 */
#include "autostart_scan.h"

#include "common/command_line.h"
#include "platform/windows_keys.h"
#include "scan_run/autostart_paths.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace scan_run {

namespace registry = qv::platform::registry;
using qv::ErrorCode;

namespace {

// The text of a string value, up to its first NUL; nothing for other types.
std::optional<std::string> StringData(const registry::Value& value) {
    if (value.type != registry::ValueType::String && value.type != registry::ValueType::ExpandString)
        return std::nullopt;
    // Data without a NUL is kept whole, because find then gives npos; with one, the terminator and
    // whatever follows it are dropped.
    std::string text(value.data.begin(), value.data.end());
    return text.substr(0, text.find('\0'));
}

} // namespace

// The registry, the shell and the run control are not copied and must outlive this object; the two
// folder names are copied.
CAutostartScan::CAutostartScan(const registry::Registry& registry, const qv::platform::shell::Shell* shell,
                               std::string_view windowsFolder, std::string_view systemFolder,
                               CRunControl& control, Examine examine, NotExamined notExamined)
    : m_registry(registry), m_shell(shell), m_windowsFolder(windowsFolder), m_systemFolder(systemFolder),
      m_control(control), m_examine(std::move(examine)), m_notExamined(std::move(notExamined)) {}

// There is no stop test between the places: after a stop the remaining ones still open their key,
// but their loops end before the first entry.
void CAutostartScan::Scan() {
    ScanRunValues(registry::Root::CurrentUser, qv::platform::windows_keys::kRun);
    ScanRunValues(registry::Root::LocalMachine, qv::platform::windows_keys::kRun);
    ScanClassServers(qv::platform::windows_keys::kBrowserHelperObjects, false);
    ScanClassServers(qv::platform::windows_keys::kBrowserToolbar, true);
    ScanServices();
}

void CAutostartScan::ScanRunValues(registry::Root root, std::string_view keyPath) {
    auto key = m_registry.open_key(root, keyPath);
    if (!key) {
        if (key.error().code() != ErrorCode::NotFound)
            m_notExamined(std::string(keyPath) + ": " + key.error().message());
        return;
    }
    for (std::uint32_t index = 0; m_control.Continue(); ++index) {
        // Names and data are read whole: a long command line is no reason to pass a program over.
        auto value = key->enum_value(index);
        if (!value) {
            m_notExamined(std::string(keyPath) + ": " + value.error().message());
            return;
        }
        // Two layers are tested: the outer result tells whether the read failed, the inner
        // optional is empty once the index is past the last value.
        if (!*value)
            return;
        if ((*value)->name.empty())
            continue;
        auto data = StringData((*value)->value);
        if (!data)
            continue;
        if (auto program = common::ProgramPathFromCommandLine(*data))
            m_examine(*program);
    }
}

// Toolbars list their class ids as value names, browser helpers as subkey names; valueNames picks
// the enumeration. Either way the id leads to CLSID\id\InprocServer32, whose default value names
// the file.
void CAutostartScan::ScanClassServers(std::string_view keyPath, bool valueNames) {
    auto key = m_registry.open_key(registry::Root::LocalMachine, keyPath);
    if (!key) {
        if (key.error().code() != ErrorCode::NotFound)
            m_notExamined(std::string(keyPath) + ": " + key.error().message());
        return;
    }
    for (std::uint32_t index = 0; m_control.Continue(); ++index) {
        auto name = valueNames ? key->enum_value_name(index) : key->enum_key(index, SIZE_MAX);
        if (!name) {
            m_notExamined(std::string(keyPath) + ": " + name.error().message());
            return;
        }
        if (!*name)
            return;
        // The key's default value has no name; it names no class.
        if ((*name)->empty())
            continue;
        auto server =
            m_registry.open_key(registry::Root::ClassesRoot, "CLSID\\" + **name + "\\InprocServer32");
        if (!server)
            continue;
        auto value = server->query("");
        if (!value)
            continue;
        auto data = StringData(*value);
        if (!data)
            continue;
        std::string file = ClassServerPath(*data);
        // Only the expanding type holds variables; percent signs in a plain string belong to the
        // name. The quotes are already off at this point, so expansion works on the bare path.
        if (value->type == registry::ValueType::ExpandString && m_shell != nullptr)
            file = m_shell->environment().expand(file);
        if (!file.empty())
            m_examine(file);
    }
}

void CAutostartScan::ScanServices() {
    auto services = m_registry.open_key(registry::Root::LocalMachine, qv::platform::windows_keys::kServices);
    if (!services) {
        if (services.error().code() != ErrorCode::NotFound)
            m_notExamined(std::string(qv::platform::windows_keys::kServices) + ": " +
                          services.error().message());
        return;
    }
    for (std::uint32_t index = 0; m_control.Continue(); ++index) {
        // Declared outside the block so that the path outlives the hold. Each continue or return
        // inside the block also ends the hold.
        std::string file;
        {
            // A service's three reads look once at whether the hive files changed. The hold ends before
            // its file is examined, whose detection reads the SCAN_EXCEPT switch as it is now.
            const auto hold = m_registry.hold();
            auto name = services->enum_key(index, SIZE_MAX);
            if (!name) {
                m_notExamined(std::string(qv::platform::windows_keys::kServices) + ": " +
                              name.error().message());
                return;
            }
            if (!*name)
                return;
            if ((*name)->empty())
                continue;
            auto service = services->open(**name);
            if (!service)
                continue;
            auto image = service->query_string("ImagePath");
            if (!image)
                continue;
            file = ServiceImagePath(*image, m_windowsFolder, m_systemFolder);
        }
        // An ImagePath of nothing but quotes or blanks comes back empty and names no file.
        if (!file.empty())
            m_examine(file);
    }
}

} // namespace scan_run
