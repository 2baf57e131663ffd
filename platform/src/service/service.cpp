// The service control manager over a target's registry: no system headers.

#include "platform/service.h"

#include "platform/registry.h"
#include "platform/windows_keys.h"
#include "service_internal.h"

namespace qv::platform::service {

namespace {

using registry::Root;
using registry::ValueType;

// Keeps kernel driver services under the services key of a target's registry and runs their
// drivers inside this program. Apart from is_running, the operations go through config, which
// checks the name, reads the key and falls back to a service held only in memory when the key is
// missing. Deleting a running service just marks it; the stop that follows, or a later config
// call, takes the key away. What runs is recorded in program-wide tables, not in the manager, so
// managers see each other's drivers.
qv::Result<void> check_name(std::string_view name) {
    // A backslash would make service_path reach a nested key: "a\b" would name the key b below a.
    // The length limit is 256 bytes, inclusive.
    if (name.empty() || name.size() > 256 || name.find_first_of("\\/") != std::string_view::npos)
        return qv::Error(qv::ErrorCode::Invalid, "not a service name: \"" + std::string(name) + "\"");
    return {};
}

std::string service_path(std::string_view name) {
    return std::string(qv::platform::windows_keys::kServices) + "\\" + std::string(name);
}

qv::Error no_service(std::string_view name) {
    return qv::Error(qv::ErrorCode::NotFound, "no service " + std::string(name));
}

} // namespace

Manager::Manager(const registry::Registry& registry)
    : m_registry(std::make_unique<registry::Registry>(registry)) {}
// Defaulted here, where registry.h is included: destroying the owned Registry needs its complete
// type.
Manager::~Manager() = default;
Manager::Manager(Manager&&) noexcept = default;
Manager& Manager::operator=(Manager&&) noexcept = default;

bool Manager::is_running(std::string_view name) {
    return internal::driver_running(name);
}

// Though const, this may write: a service marked for deletion whose driver does not run is deleted
// here and reported as NotFound. Callers therefore see a marked registry service only while its
// driver runs.
qv::Result<ServiceConfig> Manager::config(std::string_view name) const {
    QV_TRY(check_name(name));
    auto key = m_registry->open_key(Root::LocalMachine, service_path(name));
    if (!key) {
        // Only a missing key leads to the in-memory table; any other registry failure is passed
        // on, so that an unreadable service is not taken for an absent one.
        if (key.error().code() != qv::ErrorCode::NotFound)
            return std::move(key).error();
        if (auto kept = internal::volatile_service(name))
            return *kept;
        return no_service(name);
    }
    ServiceConfig c;
    // A missing or unreadable value does not fail the call: numbers become 0, strings empty, and
    // the start type Demand.
    c.type = key->query_dword("Type").value_or(0);
    c.start = static_cast<StartType>(
        key->query_dword("Start").value_or(static_cast<std::uint32_t>(StartType::Demand)));
    c.error_control = key->query_dword("ErrorControl").value_or(0);
    c.image_path = key->query_string("ImagePath").value_or("");
    c.display_name = key->query_string("DisplayName").value_or("");
    c.marked_for_delete = key->query_dword("DeleteFlag").value_or(0) != 0;
    if (c.marked_for_delete && !is_running(name)) {
        // Marked by a program that ended while the driver ran: its stop never came, as after a reboot.
        (void)m_registry->delete_tree(Root::LocalMachine, service_path(name));
        return no_service(name);
    }
    return c;
}

// False stands for any failure of config, a bad name or an unreadable registry included, not just
// for a missing service.
bool Manager::exists(std::string_view name) const {
    return config(name).has_value();
}

qv::Result<void> Manager::create_kernel_driver(std::string_view name, std::string_view image_path,
                                               StartType start) {
    QV_TRY(check_name(name));
    // NotFound is the one answer that lets creation go on. Since config clears a marked service
    // that no longer runs, its name can be used again at once, while one that still runs gives
    // Cancelled.
    auto existing = config(name);
    if (existing)
        return existing->marked_for_delete
                   ? qv::Error(qv::ErrorCode::Cancelled,
                               "service " + std::string(name) + " is marked for deletion")
                   : qv::Error(qv::ErrorCode::Exists, "service " + std::string(name) + " exists");
    if (existing.error().code() != qv::ErrorCode::NotFound)
        return std::move(existing).error();

    auto created = m_registry->create_key(Root::LocalMachine, service_path(name));
    if (!created && created.error().code() == qv::ErrorCode::Busy) {
        // The prefix's wineserver owns the hive: the service lives in this program only.
        ServiceConfig c;
        // The same five values that the registry branch below writes, so config answers alike for
        // both kinds of service.
        c.type = kernel_driver_type;
        c.start = start;
        c.error_control = 1;
        c.image_path = std::string(image_path);
        c.display_name = std::string(name);
        internal::set_volatile_service(name, std::move(c));
        return {};
    }
    auto key = QV_TRY(std::move(created));
    // The lambda gathers the first failed write into one result; a QV_TRY directly in the method
    // would return past the cleanup below.
    auto written = [&]() -> qv::Result<void> {
        QV_TRY(key.set_dword("Type", kernel_driver_type));
        QV_TRY(key.set_dword("Start", static_cast<std::uint32_t>(start)));
        QV_TRY(key.set_dword("ErrorControl", 1));
        QV_TRY(key.set_string("ImagePath", image_path, ValueType::ExpandString));
        QV_TRY(key.set_string("DisplayName", name));
        return {};
    }();
    if (!written) {
        // No half-made service stays behind.
        (void)m_registry->delete_tree(Root::LocalMachine, service_path(name));
        return written;
    }
    return {};
}

qv::Result<void> Manager::start(std::string_view name) {
    auto c = QV_TRY(config(name));
    // Checked before the deletion mark, so a marked service that still runs answers Busy.
    // start_driver checks again under its lock, which settles two starts racing past this line.
    if (is_running(name))
        return qv::Error(qv::ErrorCode::Busy, "service " + std::string(name) + " already runs");
    if (c.marked_for_delete)
        return qv::Error(qv::ErrorCode::Cancelled,
                         "service " + std::string(name) + " is marked for deletion");
    if (c.start == StartType::Disabled)
        return qv::Error(qv::ErrorCode::Denied, "service " + std::string(name) + " is disabled");
    DriverStart what;
    what.service_name = std::string(name);
    what.image_path = c.image_path;
    const std::string system = m_registry->paths().system;
    // The folder that holds the system hive file: "/a/b/system.reg" gives "/a/b", and a bare
    // "system.reg" gives ".".
    const auto slash = system.find_last_of('/');
    what.target_folder = slash == std::string::npos ? std::string(".") : system.substr(0, slash);
    return internal::start_driver(what);
}

qv::Result<void> Manager::stop(std::string_view name) {
    // The mark must be read before the driver stops: afterwards config would delete the marked key
    // itself and answer NotFound, and a stop that worked would look failed.
    auto c = QV_TRY(config(name));
    if (!internal::stop_driver(name))
        return qv::Error(qv::ErrorCode::Invalid, "service " + std::string(name) + " does not run");
    // Completes a deletion that remove had to put off while the driver ran.
    if (c.marked_for_delete) {
        if (internal::volatile_service(name)) {
            internal::set_volatile_service(name, std::nullopt);
            return {};
        }
        QV_TRY(m_registry->delete_tree(Root::LocalMachine, service_path(name)));
    }
    return {};
}

qv::Result<void> Manager::remove(std::string_view name) {
    auto c = QV_TRY(config(name));
    if (c.marked_for_delete)
        return qv::Error(qv::ErrorCode::Cancelled,
                         "service " + std::string(name) + " is already marked for deletion");
    // A service held in memory has no key to flag or delete, so it is handled whole before the
    // registry steps. The table hands out a copy, hence the changed entry is stored back.
    if (auto kept = internal::volatile_service(name)) {
        if (is_running(name)) {
            kept->marked_for_delete = true;
            internal::set_volatile_service(name, std::move(kept));
        } else {
            internal::set_volatile_service(name, std::nullopt);
        }
        return {};
    }
    if (is_running(name)) {
        // The key stays, with DeleteFlag set to 1, until stop deletes it; until then config still
        // finds the service and create_kernel_driver refuses the name.
        auto key = QV_TRY(m_registry->open_key(Root::LocalMachine, service_path(name)));
        return key.set_dword("DeleteFlag", 1);
    }
    return m_registry->delete_tree(Root::LocalMachine, service_path(name));
}

} // namespace qv::platform::service
