// Lists one value below each subkey of a key: the autostart survey's reads of many classes, type libraries
// and interfaces, answered from the hive text where that gives what building the keys would.

#include "registry/store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace qv::platform::registry {
Result<void>
Key::for_each_subkey_value(std::string_view subpath, std::string_view name, size_t max_bytes,
                           const std::function<void(std::string_view, const Value*)>& each) const {
    return for_each_subkey_value(0, subpath, name, max_bytes, each);
}

namespace {

// One subkey gathered for for_each_subkey_value: where its name and its value's bytes end in their blocks.
struct ListedValue {
    size_t name_end;
    size_t data_end;
    ValueType type;
    bool read;
};

// Hands each gathered subkey to the caller with its value (none where the read failed).
void hand_out_listed(const std::vector<ListedValue>& listed, std::string_view names,
                     const std::vector<uint8_t>& data,
                     const std::function<void(std::string_view, const Value*)>& each) {
    Value value;
    size_t name_begin = 0;
    size_t data_begin = 0;
    for (const ListedValue& one : listed) {
        const Value* given = nullptr;
        if (one.read) {
            value.type = one.type;
            value.data.assign(data.begin() + static_cast<ptrdiff_t>(data_begin),
                              data.begin() + static_cast<ptrdiff_t>(one.data_end));
            given = &value;
        }
        each(names.substr(name_begin, one.name_end - name_begin), given);
        name_begin = one.name_end;
        data_begin = one.data_end;
    }
}

} // namespace

Result<void>
Key::for_each_subkey_value(unsigned levels, std::string_view subpath, std::string_view name, size_t max_bytes,
                           const std::function<void(std::string_view, const Value*)>& each) const {
    // Each subkey's name, back to back in one block, and its value's bytes in another (none where the read
    // fails): no allocation for each.
    std::string names;
    std::vector<uint8_t> data;
    std::vector<ListedValue> listed;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        // Copied: the reads below reuse the room resolve_key answers in.
        const State::Resolved resolved = s.resolve_key(*this);
        std::u16string folded;
        fold_cp949_name(name, folded);
        PathNames below;
        below.assign({}, subpath);
        std::string path; // the path of the key being read, its room kept from one subkey to the next
        ValueType type = ValueType::None;
        // The value as query_below finds it on the Key subkeys() makes (and on the first subkey of that one
        // and so on, `levels` down), given by where it was found and its path: below where it was found when
        // it is held there, else by its path. Its bytes go to data; false where the read fails.
        // The value found, its bytes put after the others; false when they do not fit.
        const auto take = [&](const ValueNode& v) -> bool {
            const size_t start = data.size();
            append_ansi(v, data);
            if (data.size() - start > max_bytes) {
                data.resize(start);
                return false;
            }
            type = static_cast<ValueType>(v.type);
            return true;
        };
        const auto read = [&](Key::Found at) -> bool {
            for (unsigned level = 0; level < levels; ++level)
                if (!s.first_subkey(m_root, at, path))
                    return false;
            // A value straight below a held key is read from the text, without building the keys on the way;
            // one deeper is walked, which costs the survey less than a try of the text first.
            const ValueNode* peeked = nullptr;
            if (below.size() <= 1 && s.peek_below(at, below, folded, peeked))
                return peeked != nullptr && take(*peeked);
            State::FoundList found;
            bool by_path = true;
            if (State::Resolved places; s.held_places(at, places)) {
                for (const State::Found& f : places.found)
                    if (auto sub = s.walk_names(f.hive, *f.key, nullptr, below, 0, true))
                        found.push_back(*sub);
                by_path =
                    std::any_of(found.begin(), found.end(), [](const State::Found& f) { return f.linked; });
            }
            const State::FoundList* places = &found;
            if (by_path)
                places = &s.resolve(m_root, join_path(path, subpath)).found;
            for (const State::Found& f : *places)
                if (const ValueNode* v = State::data(s.files[f.hive].hive).read_value(*f.key, folded))
                    return take(*v);
            return false;
        };
        if (resolved.users_root) {
            for (const std::string& user : {std::string(".Default"), s.sid}) {
                names += user;
                path = join_path(m_path, user);
                const bool read_one = read(Key::Found{});
                listed.push_back({names.size(), data.size(), type, read_one});
            }
        } else {
            const auto& found = resolved.found;
            if (found.empty())
                return s.not_found(m_root, m_path);
            const Key::Found parent = s.held_of(resolved);
            listed.reserve(found.size() == 1 ? found[0].key->subkeys.size()
                                             : found[0].key->subkeys.size() + found[1].key->subkeys.size());
            // Room for a class's name and a server's path a subkey, so that neither block is copied as it
            // grows (a copy of all names so far at each doubling cost more than the names).
            names.reserve(listed.capacity() * 40);
            data.reserve(listed.capacity() * 64);
            // A held subkey with an ASCII name whose value the text answers straight below it (each class
            // of a survey) takes its name narrowed into the names, with no path made for it.
            const bool quick =
                std::endian::native == std::endian::little && below.size() <= 1 && parent.count != 0;
            // The first subkey of a held key, each level down, as first_subkey finds it: false when that
            // takes a path (a place not held, a name that is not ASCII); `none` when a level has no subkey.
            const auto first_held = [&](Key::Found& at, bool& none) {
                State::Resolved places;
                if (!s.held_places(at, places))
                    return false;
                const Key::Found held = s.held_of(places);
                const State::FoundList& places_found = places.found;
                if (held.count == 0 || places_found.empty())
                    return false;
                const auto [first, second] = State::first_subkeys(places_found);
                if (!first && !second) {
                    none = true;
                    return true;
                }
                const std::u16string_view first_name = (first ? first : second)->name;
                if (std::any_of(first_name.begin(), first_name.end(),
                                [](char16_t unit) { return unit >= 0x80; }))
                    return false;
                at = State::held_pair(held.generation, first, places_found[0].hive, second,
                                      places_found.size() == 2 ? places_found[1].hive : 0);
                return true;
            };
            const auto add_quick = [&](const KeyNode* first, int first_hive, const KeyNode* second,
                                       int second_hive) {
                const KeyNode& named = first ? *first : *second;
                const size_t begin = names.size();
                names.resize(begin + named.name.size());
                if (narrow_ascii(reinterpret_cast<const uint8_t*>(named.name.data()), named.name.size(),
                                 reinterpret_cast<uint8_t*>(names.data() + begin))) {
                    // Where append_subkey finds it held for an ASCII name.
                    Key::Found at =
                        State::held_pair(parent.generation, first, first_hive, second, second_hive);
                    bool none = false;
                    bool held = true;
                    const ValueNode* peeked = nullptr;
                    // A subkey not built yet answers from its lines, its first subkeys built for nothing.
                    const bool answered =
                        levels > 0 && s.peek_first_below(at, levels, below, folded, peeked, none);
                    for (unsigned level = 0; level < levels && !answered && held && !none; ++level)
                        held = first_held(at, none);
                    if (answered || (held && (none || s.peek_below(at, below, folded, peeked)))) {
                        const bool read_one = !none && peeked != nullptr && take(*peeked);
                        listed.push_back({names.size(), data.size(), type, read_one});
                        return true;
                    }
                }
                names.resize(begin);
                return false;
            };
            State::each_subkey(
                found, [&](const KeyNode* first, int first_hive, const KeyNode* second, int second_hive) {
                    if (quick && add_quick(first, first_hive, second, second_hive))
                        return;
                    path = m_path;
                    const Key::Found at =
                        State::append_subkey(path, parent, first, first_hive, second, second_hive);
                    // What Key::name gives: the name, or what follows a backslash its code page 949 form
                    // holds.
                    std::string_view key_name =
                        std::string_view(path).substr(m_path.empty() ? 0 : m_path.size() + 1);
                    if (std::memchr(key_name.data(), '\\', key_name.size()) != nullptr)
                        key_name = name_of(key_name);
                    names += key_name;
                    const bool read_one = read(at);
                    listed.push_back({names.size(), data.size(), type, read_one});
                });
        }
    }
    hand_out_listed(listed, names, data, each);
    return {};
}

namespace {

// The header lines of a key of the text not built yet: about two for each subkey a listing gives (a
// class has three), for the room its blocks are given at once.
size_t unbuilt_lines(const Hive::Data& tree, const KeyNode& key) {
    size_t lines = 0;
    for (uint32_t r = key.unbuilt.first; r != HeaderList::kEnd; r = tree.runs[r].next)
        lines += tree.runs[r].count;
    return lines;
}

// The key a listing of Registry reads from the hive's text: its hive, and the key found in its parent
// (walked and built as a walk goes) but not built itself. Nothing when the text cannot answer for sure:
// a write under way, HKU's own subkeys, a last name that is not plain ASCII, a subpath of more than one
// name, a key found through a link or held by both of HKCR's places.
struct TextKey {
    int hive;
    KeyNode* key;
};

std::optional<TextKey> text_key(State& s, Root root, std::string_view path, const PathNames& below) {
    const std::string joined = join_path({}, path);
    const size_t separator = joined.rfind('\\');
    const std::string_view last =
        std::string_view(joined).substr(separator == std::string::npos ? 0 : separator + 1);
    if (s.writing || root == Root::Users || last.empty() || !plain_ascii(last) || below.size() > 1)
        return std::nullopt;
    const State::Resolved parent =
        s.resolve(root, joined.substr(0, separator == std::string::npos ? 0 : separator));
    std::u16string folded_last;
    fold_cp949_name(last, folded_last);
    int hive = -1;
    KeyNode* key = nullptr;
    int places = 0;
    for (const State::Found& f : parent.found) {
        if (f.linked)
            places = 2; // found through a link: walked by path
        else if (KeyNode* sub = f.key->find_subkey(folded_last)) {
            hive = f.hive;
            key = sub;
            ++places;
        }
    }
    if (places != 1 || parent.users_root)
        return std::nullopt;
    return TextKey{hive, key};
}

// Data as text, whatever its type: up to its first NUL.
std::string_view text_of(const uint8_t* data, size_t size) {
    if (size == 0) // an empty vector may hold no buffer at all, and memchr takes none
        return {};
    const auto* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, '\0', size);
    return std::string_view(bytes, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes)
                                                  : size);
}

} // namespace

Result<void>
Registry::for_each_subkey_value(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                                std::string_view name, size_t max_bytes,
                                const std::function<void(std::string_view, const Value*)>& each) const {
    // As Key::for_each_subkey_value gathers them: names back to back in one block, values in another.
    std::string names;
    std::vector<uint8_t> data;
    std::vector<ListedValue> listed;
    bool from_text = false;
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        PathNames below;
        below.assign({}, subpath);
        if (const auto at = text_key(s, root, path, below)) {
            // Room for a subkey's name and value each two lines below the key (a class has three), so
            // that neither block is copied as it grows.
            Hive::Data& tree = State::data(s.files[at->hive].hive);
            const size_t lines = unbuilt_lines(tree, *at->key);
            listed.reserve(lines / 2 + 1);
            names.reserve((lines / 2 + 1) * 40);
            data.reserve((lines / 2 + 1) * 64);
            std::u16string folded;
            fold_cp949_name(name, folded);
            const std::u16string_view folded_sub =
                below.size() == 1 ? below.folded(0) : std::u16string_view();
            ValueType type = ValueType::None;
            from_text = tree.list_values(*at->key, levels, folded_sub, folded,
                                         [&](std::string_view listed_name, const Hive::Data::ListedData* v) {
                                             names += listed_name;
                                             bool read_one = false;
                                             if (v != nullptr) {
                                                 const size_t start = data.size();
                                                 if (v->node != nullptr) {
                                                     append_ansi(*v->node, data);
                                                 } else {
                                                     // A plain string's bytes are its code page 949 form.
                                                     data.resize(start + v->plain.size() + 1);
                                                     std::memcpy(data.data() + start, v->plain.data(),
                                                                 v->plain.size());
                                                     data.back() = 0;
                                                 }
                                                 read_one = data.size() - start <= max_bytes;
                                                 if (!read_one)
                                                     data.resize(start);
                                                 type = static_cast<ValueType>(v->type);
                                             }
                                             listed.push_back({names.size(), data.size(), type, read_one});
                                         }) != Hive::Data::Peek::Unsure;
        }
    }
    if (!from_text) {
        auto key = open_key(root, path);
        if (!key)
            return key.error();
        return key->for_each_subkey_value(levels, subpath, name, max_bytes, each);
    }
    hand_out_listed(listed, names, data, each);
    return {};
}

Result<void>
Registry::for_each_subkey_text(Root root, std::string_view path, unsigned levels, std::string_view subpath,
                               std::string_view name, size_t max_bytes,
                               qv::FunctionRef<void(std::string_view, std::string_view)> each) const {
    {
        std::lock_guard lock(m_state->mutex);
        State& s = *m_state;
        s.refresh_all();
        PathNames below;
        below.assign({}, subpath);
        // Each subkey with a value that fits: its name, a view into the hive's text, and where its text
        // lies in `texts`, the texts back to back. A listing the text cannot answer for sure stops part
        // way, so nothing is handed out before it ends.
        struct Listed {
            std::string_view name;
            size_t begin;
            size_t end;
        };
        std::vector<Listed> listed;
        std::vector<char> texts;
        std::vector<uint8_t> ansi; // a decoded value's code page 949 form, its room kept
        std::u16string folded;
        fold_cp949_name(name, folded);
        const std::u16string_view folded_sub = below.size() == 1 ? below.folded(0) : std::u16string_view();
        if (const auto at = text_key(s, root, path, below)) {
            Hive::Data& tree = State::data(s.files[at->hive].hive);
            // Room for a subkey's name and value each two lines below the key (a class has three), so that
            // neither block is copied as it grows.
            const size_t lines = unbuilt_lines(tree, *at->key);
            listed.reserve(lines / 2 + 1);
            texts.reserve((lines / 2 + 1) * 64);
            const auto got = tree.list_values(
                *at->key, levels, folded_sub, folded,
                [&](std::string_view listed_name, const Hive::Data::ListedData* v) {
                    if (v == nullptr)
                        return;
                    std::string_view text;
                    if (v->node != nullptr) {
                        ansi.clear();
                        append_ansi(*v->node, ansi);
                        if (ansi.size() > max_bytes)
                            return;
                        text = text_of(ansi.data(), ansi.size());
                    } else {
                        // A plain string's bytes are its code page 949 form; its NUL counts against
                        // max_bytes.
                        if (v->plain.size() >= max_bytes)
                            return;
                        text = v->plain;
                        if (const void* nul = std::memchr(text.data(), '\0', text.size()))
                            text = text.substr(
                                0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
                    }
                    const size_t begin = texts.size();
                    texts.insert(texts.end(), text.begin(), text.end());
                    listed.push_back({listed_name, begin, texts.size()});
                });
            if (got == Hive::Data::Peek::Found) {
                for (const Listed& one : listed)
                    each(one.name, std::string_view(texts.data() + one.begin, one.end - one.begin));
                return {};
            }
        }
    }
    auto key = open_key(root, path);
    if (!key)
        return key.error();
    return key->for_each_subkey_value(
        levels, subpath, name, max_bytes, [&](std::string_view listed_name, const Value* value) {
            if (value != nullptr)
                each(listed_name, text_of(value->data.data(), value->data.size()));
        });
}

} // namespace qv::platform::registry
