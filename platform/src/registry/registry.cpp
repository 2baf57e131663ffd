// The registry of a Wine prefix: three hive files, kept in memory, re-read when another process changes
// them, written under an flock with temp file + rename. Uses system headers: platform layer only.
// This file holds the public Registry and Key; the jobs behind them have files of their own in this folder.

#include "platform/target.h"
#include "platform/text.h"
#include "registry/store.h"
#include "registry_sources_digest.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

namespace qv::platform::registry {

namespace {

// Opens the hives into one State that a Registry and the Keys made from it share, and turns calls
// on a Key into lookups and changes in its trees. A lookup takes the state's mutex, refreshes the
// hives, finds the nodes from the place the Key holds or else by its path, and copies the answer
// out before unlocking. A change hands State::write a function that finds the nodes again, edits
// them and marks their hives dirty. A ClassesRoot path can name two nodes, the user's before the
// machine's, and that order decides which value or spelling wins.
constexpr size_t kMaxValueName = 16383;

// With no slash the whole path is the name; a path that ends in a slash gives an empty one.
std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Several codes share one number: Busy is reported as access denied, and a code without a case of
// its own becomes the general registry I/O error. OutOfRange, which enum_key gives for a name that
// does not fit, becomes "more data".
int win32_error(const qv::Error& error) {
    switch (error.code()) {
    case ErrorCode::NotFound:
        return kErrorFileNotFound;
    case ErrorCode::Denied:
    case ErrorCode::Busy:
        return kErrorAccessDenied;
    case ErrorCode::Invalid:
        return kErrorInvalidParameter;
    case ErrorCode::OutOfRange:
        return kErrorMoreData;
    case ErrorCode::Format:
        return kErrorBadDb;
    default:
        return kErrorRegistryIo;
    }
}

HivePaths Registry::paths() const {
    std::lock_guard lock(m_state->mutex);
    return {m_state->files[kSystem].path, m_state->files[kUser].path, m_state->files[kUserDefault].path};
}

// False means the next refresh must re-read that file. The path is compared as text with the paths
// given to open, and one that matches none of them counts as settled.
bool Registry::read_settled(const std::string& hive_path) const {
    std::lock_guard lock(m_state->mutex);
    for (const HiveFile& f : m_state->files)
        if (f.path == hive_path)
            return f.known;
    return true;
}

HivePaths hive_paths(std::string_view folder) {
    using target::Target;
    return HivePaths{Target::system_reg_in(folder), Target::user_reg_in(folder),
                     Target::userdef_reg_in(folder)};
}

Result<Registry> Registry::open(const target::Target& target) {
    return open(hive_paths(target.folder()));
}

Result<Registry> Registry::open_default() {
    return open(QV_TRY(target::Target::open_default()));
}

Result<Registry> Registry::open(const HivePaths& paths) {
    auto state = std::make_shared<State>();
    const std::string* p[kHiveCount] = {&paths.system, &paths.user, &paths.userdef};
    for (int i = 0; i < kHiveCount; ++i) {
        if (p[i]->empty())
            return Error(ErrorCode::Invalid, "a registry file path is empty");
        state->files[i].path = *p[i];
        state->files[i].name = base_of(*p[i]);
    }
    // Lookups under HKU and link targets compare a folded name with sid_folded, so it must be
    // filled before the first path is walked.
    state->sid_folded = fold_name(text::cp949_to_utf16_lossy(state->sid));
    // The user hive first: it names the SID the others' defaults use.
    for (int i : {kUser, kSystem, kUserDefault})
        QV_TRY(state->refresh(i));
    return Registry(std::move(state));
}

std::string_view Registry::build_token() {
    // The sizes are there because the same sources can be built with another layout of State. The
    // string is static, so the view returned stays valid after the call.
    static const std::string token = QV_REGISTRY_SOURCES_DIGEST "/" + std::to_string(sizeof(State)) + "/" +
                                     std::to_string(sizeof(HiveFile));
    return token;
}

std::uint64_t Registry::generation() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->generation;
}

std::string Registry::user_sid() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->sid;
}

std::vector<std::string> Registry::load_warnings() const {
    std::lock_guard lock(m_state->mutex);
    std::vector<std::string> out;
    for (const HiveFile& f : m_state->files)
        for (const std::string& w : f.hive.warnings())
            out.push_back(f.name + ":" + w.substr(5)); // "line N: ..." -> "<file>:N: ..."
    return out;
}

Registry::Hold::Hold(const Registry& registry) : m_state(registry.m_state) {
    std::lock_guard lock(m_state->mutex);
    // The look comes before the count goes up, because reads do not look at the files while held
    // is above zero.
    m_state->refresh_all();
    ++m_state->held;
}

Registry::Hold::Hold(const Registry& registry, std::chrono::steady_clock::duration recent)
    : m_state(registry.m_state) {
    std::lock_guard lock(m_state->mutex);
    // With another Hold alive the look is skipped however old the last one is, so the hives do not
    // change under that Hold.
    if (m_state->held == 0 && m_state->look_due(recent))
        m_state->look();
    ++m_state->held;
}

Registry::Hold::~Hold() {
    std::lock_guard lock(m_state->mutex);
    --m_state->held;
}

bool Registry::key_exists(Root root, std::string_view path) const {
    // As open_key, without making a key or, for the many absent ones, an error message.
    const std::string joined = join_path({}, path);
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    // The reference points into the state's own map or scratch, which a later resolve may clear or
    // overwrite, so it is used only while the lock is held.
    const auto& resolved = m_state->resolve(root, joined);
    return resolved.users_root || !resolved.found.empty();
}

// --- Key -------------------------------------------------------------------------------------------------

namespace {

// The (folded, shown) names of several keys as one merged key lists them: without regard to case, sorted as
// the hive keeps them, the first of each folded name kept.
std::vector<std::u16string> merged_names(std::vector<std::pair<std::u16string, std::u16string>> all) {
    // The sort must be stable: the callers add the user's names before the machine's, so among
    // equal folded names the user's spelling stays first and is the one kept. User "Foo" with
    // machine "FOO" and "Bar" gives "Bar", "Foo".
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::u16string> out;
    // Only the shown name is moved out of a pair; the folded one stays whole, because the next
    // round compares with it.
    for (size_t i = 0; i < all.size(); ++i)
        if (i == 0 || all[i].first != all[i - 1].first)
            out.push_back(std::move(all[i].second));
    return out;
}

// The names of the keys found, merged.
std::vector<std::u16string> merged_subkeys(std::span<const State::Found> found) {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    for (const auto& f : found)
        for (const auto& sub : f.key->subkeys)
            all.emplace_back(std::u16string(sub->folded), std::u16string(sub->name));
    return merged_names(std::move(all));
}

std::vector<std::u16string> merged_values(std::span<const State::Found> found) {
    std::vector<std::pair<std::u16string, std::u16string>> all;
    for (const auto& f : found)
        for (const auto& v : f.key->values)
            all.emplace_back(v.folded, v.name);
    return merged_names(std::move(all));
}

// Enumerating a merged key by index asks for its names again at each index: they are kept until the key
// asked for or the hives change.
void cache_merged_names(State& s, std::span<const State::Found> found, const std::string& path) {
    // The path is enough without its root: callers come here only when two places were found, and
    // only ClassesRoot has two.
    if (s.cache_generation == s.generation && s.cache_path == path)
        return;
    // Values are read from a hive on demand, so they must be read before merged_values can list
    // them.
    s.valued(found);
    s.cache_keys = merged_subkeys(found);
    s.cache_values = merged_values(found);
    s.cache_path = path;
    s.cache_generation = s.generation;
}

// The first place that has the name wins, so a user's value hides the machine's value of the same
// name.
const ValueNode* find_value(std::span<const State::Found> found, std::u16string_view folded) {
    for (const auto& f : found)
        if (const ValueNode* v = f.key->find_value(folded))
            return v;
    return nullptr;
}

} // namespace

// Gives the part after the last backslash, "Classes" for "Software\Classes", and an empty name for
// a root key. The view borrows from m_path and must not outlive the Key.
std::string_view Key::name() const {
    const size_t slash = m_path.rfind('\\');
    return std::string_view(m_path).substr(slash == std::string::npos ? 0 : slash + 1);
}

Result<Key> Key::open(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    s.refresh_all();
    // Below a key found without a link, the walk goes on from it: the same way a walk from the root takes.
    if (State::Resolved below; s.walk_below_held(m_found, subpath, below.found)) {
        if (below.found.empty())
            return s.not_found(m_root, path);
        Key key(m_state, m_root, std::move(path));
        // The nodes are remembered with the current generation, so later questions to this Key can
        // skip the walk until a hive changes. held_of leaves the place empty when a link was
        // followed, and such a Key is found by its path each time.
        key.m_found = s.held_of(below);
        return key;
    }
    // The root of HKU has no node of its own, so users_root alone is enough for it to open.
    if (const auto& r = s.resolve(m_root, path); r.users_root || !r.found.empty()) {
        Key key(m_state, m_root, std::move(path));
        key.m_found = s.held_of(r);
        return key;
    }
    return s.not_found(m_root, path);
}

Result<std::vector<Key>> Key::subkeys() const {
    std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    s.refresh_all();
    const auto& resolved = s.resolve_key(*this);
    std::vector<Key> out;
    if (resolved.users_root) {
        // HKU itself has just these two subkeys, in the order enum_key gives them.
        for (const std::string& name : {std::string(".Default"), s.sid})
            out.push_back(Key(m_state, m_root, join_path(m_path, name)));
        return out;
    }
    const auto& found = resolved.found;
    if (found.empty())
        return s.not_found(m_root, m_path);
    const Key::Found parent = s.held_of(resolved);
    auto add = [&](const KeyNode* first, int first_hive, const KeyNode* second, int second_hive) {
        const KeyNode& named = first ? *first : *second;
        std::string path;
        // The one extra character is for the backslash that append_subkey puts between the path
        // and the name.
        path.reserve(m_path.size() + 1 + named.name.size());
        path = m_path;
        const Key::Found at = State::append_subkey(path, parent, first, first_hive, second, second_hive);
        Key key(m_state, m_root, std::move(path));
        key.m_found = at;
        out.push_back(std::move(key));
    };
    // With two places the sum is an upper bound, since a name found in both becomes one Key that
    // holds both nodes.
    out.reserve(found.size() == 1 ? found[0].key->subkeys.size()
                                  : found[0].key->subkeys.size() + found[1].key->subkeys.size());
    State::each_subkey(found, add);
    return out;
}

Result<Key> Key::create(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    auto parts = QV_TRY(parse_path(path, true));
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    // A key that exists already is returned without a write. The Key made here, like the one at
    // the end, holds no node, so its first use finds it by path.
    if (m_state->users_root(m_root, parts) || !m_state->find_all(m_root, parts).empty())
        return Key(m_state, m_root, std::move(path));
    auto places = m_state->places(m_root, parts);
    if (places.empty())
        return Error(ErrorCode::Denied, root_word(m_root) + "\\" + path +
                                            ": keys can be made only under .Default and the user's SID");
    // The place is chosen inside the change because write re-reads the hives first, and a parent
    // seen before that may be gone by then.
    QV_TRY(m_state->write([&]() -> Result<void> {
        State::Place place = places.back();
        if (places.size() == 2) {
            // A class key goes where its nearest existing parent is; the machine's when both have it.
            for (size_t n = parts.size(); n-- > 0;) {
                // Tries ever shorter parents, down to Software\Classes itself. For
                // ".abc\shell\open" n runs 2, 1, 0, so the heads are ".abc\shell", ".abc" and the
                // empty one. If neither hive has any of them, place keeps its starting value, the
                // machine's.
                std::vector<std::u16string> head(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(n));
                auto found = m_state->places(m_root, head);
                bool in_user = m_state->walk(found[0], true, false).has_value();
                bool in_machine = m_state->walk(found[1], true, false).has_value();
                if (in_user || in_machine) {
                    place = in_machine ? places[1] : places[0];
                    break;
                }
            }
        }
        // With create set, walk adds each missing name and marks the hive it lands in dirty, which
        // may be another hive when a link leads there. It fails only at a link without a usable
        // target or after more than 16 links.
        if (!m_state->walk(place, true, true))
            return Error(ErrorCode::NotFound,
                         root_word(m_root) + "\\" + path + ": a symbolic link on the way points nowhere");
        return {};
    }));
    return Key(m_state, m_root, std::move(path));
}

Result<KeyInfo> Key::info() const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root)
        return KeyInfo{2, 0, 0, {}};
    // Values are read on demand, so without this step the count below could miss values not read
    // yet.
    const auto& found = m_state->valued(resolved.found);
    if (found.empty())
        return m_state->not_found(m_root, m_path);
    KeyInfo info;
    // One place can be counted directly; two need the merged lists, so that a shared name counts
    // once. Values A, B in the user's key and B, C in the machine's give 3, not 4.
    if (found.size() == 1) {
        info.subkeys = static_cast<uint32_t>(found[0].key->subkeys.size());
        info.values = static_cast<uint32_t>(found[0].key->values.size());
    } else {
        info.subkeys = static_cast<uint32_t>(merged_subkeys(found).size());
        info.values = static_cast<uint32_t>(merged_values(found).size());
    }
    // The later time of the places is reported, while the class name comes from the first place
    // alone.
    for (const auto& f : found)
        info.last_write = std::max(info.last_write, f.key->modified);
    if (found[0].key->has_class)
        info.class_name = text::utf16_to_cp949_lossy(found[0].key->class_name);
    return info;
}

// An index past the end gives an empty optional, which is how a caller's loop stops; a key that
// does not exist is an error instead.
Result<std::optional<std::string>> Key::enum_key(uint32_t index, size_t max_chars) const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    std::u16string name;
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root) {
        if (index > 1)
            return std::optional<std::string>();
        name = index == 0 ? u".Default" : text::cp949_to_utf16_lossy(m_state->sid);
    } else {
        const auto& found = resolved.found;
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        if (found.size() == 1) {
            if (index >= found[0].key->subkeys.size())
                return std::optional<std::string>();
            name = found[0].key->subkeys[index]->name;
        } else {
            State& s = *m_state;
            cache_merged_names(s, found, m_path);
            if (index >= s.cache_keys.size())
                return std::optional<std::string>();
            name = s.cache_keys[index];
        }
    }
    std::string out = text::utf16_to_cp949_lossy(name);
    // Despite its name, max_chars counts code page 949 bytes without a terminator: three Hangul
    // syllables take 6 bytes, so a limit of 5 refuses them.
    if (out.size() > max_chars)
        return Error(ErrorCode::OutOfRange,
                     "subkey name longer than " + std::to_string(max_chars) + " bytes");
    return std::optional<std::string>(std::move(out));
}

Result<std::vector<std::string>> Key::subkey_names() const {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
        // SIZE_MAX switches the length check off, so a long name cannot end the listing with
        // OutOfRange.
        auto name = QV_TRY(enum_key(i, SIZE_MAX));
        if (!name)
            break;
        out.push_back(std::move(*name));
    }
    return out;
}

Result<std::optional<NamedValue>> Key::enum_value(uint32_t index) const {
    std::lock_guard lock(m_state->mutex);
    m_state->refresh_all();
    const auto& resolved = m_state->resolve_key(*this);
    if (resolved.users_root)
        return std::optional<NamedValue>();
    const auto& found = m_state->valued(resolved.found);
    if (found.empty())
        return m_state->not_found(m_root, m_path);
    const ValueNode* value = nullptr;
    if (found.size() == 1) {
        if (index >= found[0].key->values.size())
            return std::optional<NamedValue>();
        value = &found[0].key->values[index];
    } else {
        State& s = *m_state;
        cache_merged_names(s, found, m_path);
        if (index >= s.cache_values.size())
            return std::optional<NamedValue>();
        // The cache keeps names and not nodes, so the name is folded again to find its node. The
        // result is not null, because the cached names come from these same places in the same
        // generation.
        value = find_value(found, fold_name(s.cache_values[index]));
    }
    return std::optional<NamedValue>(NamedValue{text::utf16_to_cp949_lossy(value->name), ansi_value(*value)});
}

Result<std::optional<std::string>> Key::enum_value_name(uint32_t index) const {
    auto value = QV_TRY(enum_value(index));
    if (!value)
        return std::optional<std::string>();
    return std::optional<std::string>(std::move(value->name));
}

Result<std::vector<std::string>> Key::value_names() const {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
        auto value = QV_TRY(enum_value(i));
        if (!value)
            break;
        out.push_back(std::move(value->name));
    }
    return out;
}

Result<Value> Key::query_raw(std::string_view name) const {
    std::lock_guard lock(m_state->mutex);
    const ValueNode* value = QV_TRY(m_state->value_of(*this, name));
    // The data is copied while the lock is held, since the node belongs to a tree that the next
    // refresh may replace. It stays in the form the hive stores, without the conversion query
    // makes.
    return Value{static_cast<ValueType>(value->type), value->data};
}

Result<Value> Key::query(std::string_view name, size_t max_bytes) const {
    Value value;
    {
        // Converted where it lies, not copied out first.
        std::lock_guard lock(m_state->mutex);
        value = ansi_value(*QV_TRY(m_state->value_of(*this, name)));
    }
    // The limit applies to the converted value, so it counts the bytes the caller receives and not
    // those in the hive.
    return within(std::move(value), name, max_bytes);
}

Result<Value> Key::query_below(std::string_view subpath, std::string_view name, size_t max_bytes) const {
    Value value;
    {
        std::lock_guard lock(m_state->mutex);
        value = ansi_value(*QV_TRY(m_state->value_below(*this, subpath, name)));
    }
    return within(std::move(value), name, max_bytes);
}

std::optional<Value> Key::find_below(std::string_view subpath, std::string_view name,
                                     size_t max_bytes) const {
    std::optional<Value> value;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        const ValueNode* node = nullptr;
        // A value below the key is read from the text, without building the keys not built yet.
        s.below_names.assign({}, subpath);
        fold_cp949_name(name, s.folded_scratch);
        // True with a null node means the value is surely absent. False means the peek could not
        // tell, and the keys are then walked and built as for query_below.
        if (!s.peek_below(m_found, s.below_names, s.folded_scratch, node)) {
            const auto& found = s.found_below(*this, subpath);
            node = found.empty() ? nullptr : s.value_in(found, name);
        }
        if (node == nullptr)
            return std::nullopt;
        value = ansi_value(*node);
    }
    // A missing key, a missing value and a value over the limit all give nullopt, so the caller
    // cannot tell them apart; query_below returns an error for a missing key or value.
    if (value->data.size() > max_bytes)
        return std::nullopt;
    return value;
}

Result<std::string> Key::query_string(std::string_view name, size_t max_bytes) const {
    Value value = QV_TRY(query(name, max_bytes));
    if (value.type != ValueType::String && value.type != ValueType::ExpandString)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a string");
    std::string text(value.data.begin(), value.data.end());
    // The text ends at the first NUL, so "abc\0" gives "abc"; data stored without a terminator is
    // returned whole. max_bytes was checked before this cut and so counts the terminator too.
    size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

Result<uint32_t> Key::query_dword(std::string_view name) const {
    Value value = QV_TRY(query_raw(name));
    if (value.type != ValueType::Dword || value.data.size() != 4)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a double word");
    // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The top byte is made unsigned
    // before its shift, because from 0x80 up it would reach the sign bit of an int.
    return static_cast<uint32_t>(value.data[0] | (value.data[1] << 8) | (value.data[2] << 16)) |
           (static_cast<uint32_t>(value.data[3]) << 24);
}

Result<std::vector<std::string>> Key::query_multi_string(std::string_view name) const {
    Value value = QV_TRY(query(name));
    if (value.type != ValueType::MultiString)
        return Error(ErrorCode::Invalid, "value \"" + std::string(name) + "\" is not a multi-string");
    std::vector<std::string> items;
    std::string item;
    for (uint8_t c : value.data) {
        if (c != 0) {
            item.push_back(static_cast<char>(c));
        } else if (item.empty()) {
            // An empty string ends the list: "a\0b\0\0" gives "a" and "b", and whatever follows is
            // ignored.
            break;
        } else {
            items.push_back(std::move(item));
            // A moved-from string has no certain content, so it is cleared before the next item is
            // collected.
            item.clear();
        }
    }
    // Keeps a last string that the data ends without terminating.
    if (!item.empty())
        items.push_back(std::move(item));
    return items;
}

bool Key::has_value(std::string_view name) const {
    // A missing key also answers false, and the type of the value does not matter.
    return query_raw(name).has_value();
}

Result<void> Key::set_raw(std::string_view name, const Value& value) const {
    auto parts = QV_TRY(parse_path(m_path, false));
    std::u16string wide = text::cp949_to_utf16_lossy(name);
    // The limit counts UTF-16 units, so it is checked on the converted name and not on the bytes
    // passed in.
    if (wide.size() > kMaxValueName)
        return Error(ErrorCode::Invalid, "value name longer than 16383 characters");
    std::lock_guard lock(m_state->mutex);
    if (m_state->users_root(m_root, parts))
        return Error(ErrorCode::Denied, "HKU holds no values of its own");
    return m_state->write([&]() -> Result<void> {
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        // Only the first place is written: under ClassesRoot the user's key when it exists, else
        // the machine's. The key must exist already, as nothing is created here.
        State::Found& f = found[0];
        f.key->set_value(wide, static_cast<uint32_t>(value.type), value.data);
        f.key->modified = filetime_now();
        // write saves only the hives marked here; without the mark the change would stay in
        // memory.
        m_state->dirty[f.hive] = true;
        return {};
    });
}

Result<void> Key::set(std::string_view name, const Value& value) const {
    return set_raw(name, Value{value.type, stored_data(value)});
}

Result<void> Key::set_string(std::string_view name, std::string_view text, ValueType type) const {
    Value value{type, std::vector<uint8_t>(text.begin(), text.end())};
    // The terminator is part of the stored data, so even an empty text is stored with its NUL.
    value.data.push_back(0);
    return set(name, value);
}

Result<void> Key::set_dword(std::string_view name, uint32_t number) const {
    // The bytes are taken by shifts, lowest first, so the result does not depend on the machine's
    // byte order and query_dword reads it back.
    return set_raw(name, Value{ValueType::Dword,
                               {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                                static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}});
}

Result<void> Key::set_multi_string(std::string_view name, const std::vector<std::string>& items) const {
    Value value{ValueType::MultiString, {}};
    for (const std::string& item : items) {
        value.data.insert(value.data.end(), item.begin(), item.end());
        value.data.push_back(0);
    }
    // One more NUL closes the list: "a", "b" become a 0 b 0 0, and an empty list is a single NUL.
    value.data.push_back(0);
    return set(name, value);
}

Result<void> Key::delete_value(std::string_view name) const {
    auto parts = QV_TRY(parse_path(m_path, false));
    std::u16string folded = fold_name(text::cp949_to_utf16_lossy(name));
    std::lock_guard lock(m_state->mutex);
    return m_state->write([&]() -> Result<void> {
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, m_path);
        bool deleted = false;
        // The value goes from every place that has it, unlike set_raw, which writes to one;
        // otherwise a machine value would show again once the user's was deleted.
        for (State::Found& f : found) {
            if (f.key->delete_value(folded)) {
                f.key->modified = filetime_now();
                m_state->dirty[f.hive] = true;
                deleted = true;
            }
        }
        if (!deleted)
            return Error(ErrorCode::NotFound,
                         root_word(m_root) + "\\" + m_path + ": no value \"" + std::string(name) + "\"");
        return {};
    });
}

namespace {

// LeafOnly refuses a key that still has subkeys; Tree removes it with everything below.
enum class DeleteMode { LeafOnly, Tree };

// Call with the state's mutex held: it is not taken here, and a std::mutex cannot be locked twice
// by one thread.
Result<void> delete_key(State& state, Root root, const std::string& path, DeleteMode mode) {
    auto parts = QV_TRY(parse_path(path, false));
    // Under HKU a single name is the root of a hive, which has no parent to be removed from.
    if (parts.empty() || (root == Root::Users && parts.size() == 1))
        return Error(ErrorCode::Denied,
                     root_word(root) + (path.empty() ? "" : "\\") + path + ": a root key cannot be deleted");
    return state.write([&]() -> Result<void> {
        // The last component is the key itself, not what a link there points to.
        auto found = state.find_all(root, parts, false);
        if (found.empty())
            return state.not_found(root, path);
        // All places are checked before any is changed, so a refusal leaves both the user's and
        // the machine's key in place.
        if (mode == DeleteMode::LeafOnly)
            for (const State::Found& f : found)
                if (!f.key->subkeys.empty())
                    return Error(ErrorCode::Denied, root_word(root) + "\\" + path + ": the key has subkeys");
        uint64_t now = filetime_now();
        for (State::Found& f : found) {
            size_t index;
            if (!f.parent || !f.parent->find_subkey(f.key->folded, &index))
                continue;
            // The parent's list owns the node, so this drops the whole subtree, and f.key must not
            // be used afterwards.
            f.parent->subkeys.erase(f.parent->subkeys.begin() + static_cast<ptrdiff_t>(index));
            f.parent->modified = now;
            state.dirty[f.hive] = true;
        }
        return {};
    });
}

} // namespace

Result<void> Key::delete_subkey(std::string_view name) const {
    // An empty name would join to this key's own path, and the key itself would be deleted.
    if (name.empty())
        return Error(ErrorCode::Invalid, "no subkey named");
    std::lock_guard lock(m_state->mutex);
    return delete_key(*m_state, m_root, join_path(m_path, name), DeleteMode::LeafOnly);
}

Result<void> Key::delete_tree(std::string_view subpath) const {
    std::string path = join_path(m_path, subpath);
    std::lock_guard lock(m_state->mutex);
    // An unchanged length means the subpath added nothing. "A" with "B" gives "A\B", which is
    // deleted together with its subkeys; "A" with an empty subpath stays "A" and is only emptied
    // below.
    if (!path.empty() && path.size() != m_path.size())
        return delete_key(*m_state, m_root, path, DeleteMode::Tree);
    // An empty subpath empties this key.
    auto parts = QV_TRY(parse_path(path, false));
    if (parts.empty() || (m_root == Root::Users && parts.size() == 1))
        return Error(ErrorCode::Denied, root_word(m_root) + (path.empty() ? "" : "\\") + path +
                                            ": a root key cannot be emptied");
    return m_state->write([&]() -> Result<void> {
        // Links are followed here to the end, so emptying a link key empties the key it points to,
        // while delete_key removes the link itself.
        auto found = m_state->find_all(m_root, parts);
        if (found.empty())
            return m_state->not_found(m_root, path);
        for (State::Found& f : found) {
            // An empty key is skipped, so its time stays as it was and its hive is not saved for
            // nothing.
            if (f.key->subkeys.empty() && f.key->values.empty())
                continue;
            f.key->subkeys.clear();
            f.key->values.clear();
            f.key->modified = filetime_now();
            m_state->dirty[f.hive] = true;
        }
        return {};
    });
}

Result<void> Key::grant_full_access() const {
    // Nothing is changed: the call succeeds when the key is found and otherwise passes on the
    // error from info.
    QV_TRY(info());
    return {};
}

} // namespace qv::platform::registry
