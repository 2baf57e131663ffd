// PendingFileRenameOperations, as MoveFileEx writes it and wineboot reads it.

#include "platform/reboot_ops.h"

#include "platform/path.h"
#include "platform/registry.h"

namespace qv::platform::reboot_ops {

namespace {

// The names of a REG_MULTI_SZ in its ANSI bytes, empty names kept: "a\0\0b\0\0\0" is "a", "", "b", "".
// The list ends at its double NUL only where a pair is complete, so an empty target is not the end.
std::vector<std::string> SplitPairs(const std::vector<uint8_t>& data) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = at;
        while (end < data.size() && data[end] != 0)
            ++end;
        std::string name(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(end));
        // An empty name at an even index stands where a new pair would start, so it ends the list;
        // at an odd index it is the target of a delete. "a\0\0\0" gives "a", then "" while one
        // name is held, then stops with two.
        if (name.empty() && names.size() % 2 == 0)
            break;
        names.push_back(std::move(name));
        at = end + 1;
    }
    // Data that breaks off after a source gets an empty target, so that pending() can take the
    // names two by two.
    if (names.size() % 2 != 0)
        names.emplace_back();
    return names;
}

} // namespace

// A missing key or value gives an empty list. Other errors are passed on: if they looked like an
// empty list, schedule_delete would write over the entries already there.
qv::Result<std::vector<std::pair<std::string, std::string>>> pending(const registry::Registry& registry) {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto key = registry.open_key(registry::Root::LocalMachine, kSessionManagerKey);
    if (!key)
        return key.error().code() == ErrorCode::NotFound ? qv::Result<decltype(pairs)>(pairs)
                                                         : qv::Result<decltype(pairs)>(key.error());
    auto value = key->query(kPendingValue);
    if (!value)
        return value.error().code() == ErrorCode::NotFound ? qv::Result<decltype(pairs)>(pairs)
                                                           : qv::Result<decltype(pairs)>(value.error());
    auto names = SplitPairs(value->data);
    for (std::size_t i = 0; i + 1 < names.size(); i += 2)
        pairs.emplace_back(std::move(names[i]), std::move(names[i + 1]));
    return pairs;
}

qv::Result<void> schedule_delete(const registry::Registry& registry, std::string_view windows_path) {
    const std::string normalized = QV_TRY(path::normalize(windows_path, path::Limit::None));
    auto pairs = QV_TRY(pending(registry));
    // The NT form of the path, with an empty target, which means delete.
    pairs.emplace_back("\\??\\" + normalized, std::string());
    registry::Value value{registry::ValueType::MultiString, {}};
    for (const auto& [from, to] : pairs) {
        value.data.insert(value.data.end(), from.begin(), from.end());
        value.data.push_back(0);
        value.data.insert(value.data.end(), to.begin(), to.end());
        value.data.push_back(0);
    }
    // Closes the list. After a delete the value ends in three zeros: the source's, the empty
    // target's and this one.
    value.data.push_back(0);
    // Created rather than opened, since pending() also succeeds when the key does not exist.
    auto key = QV_TRY(registry.create_key(registry::Root::LocalMachine, kSessionManagerKey));
    return key.set(kPendingValue, value);
}

} // namespace qv::platform::reboot_ops
