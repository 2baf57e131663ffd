// The registry entry of pattern records and registry lists.

#include "qvcore/registry_entry.h"

#include "support/ascii.h"
#include "support/split.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace registry = qv::platform::registry;

namespace {

// A key path never begins or ends in a separator: "hklm\\software\\" names HKLM\software.
std::string_view TrimBackslashes(std::string_view text) {
    while (!text.empty() && text.front() == '\\')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\\')
        text.remove_suffix(1);
    return text;
}

// Data may stand in one pair of double quotes, as a .reg file writes it.
std::string_view Unquoted(std::string_view data) {
    if (data.size() >= 2 && data.front() == '"' && data.back() == '"')
        data = data.substr(1, data.size() - 2);
    return data;
}

// Splits "a\b\name" into the key "a\b" and the name "name"; a path without a backslash is a name alone.
void SplitAtLastBackslash(std::string_view path, RegistryEntryView& entry) {
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) {
        entry.valueName = path;
        return;
    }
    entry.key = TrimBackslashes(path.substr(0, slash));
    entry.valueName = path.substr(slash + 1);
}

// The short words of the roots (three or four letters) as one number of their lower-cased bytes: the root
// of every registry entry of every section is read by comparing numbers.
std::uint32_t FoldedRootWord(std::string_view word) {
    std::uint32_t folded = 0;
    for (char c : word)
        folded = folded << 8 | static_cast<unsigned char>(ascii::ToLower(c));
    return folded;
}

struct RootWord {
    std::uint32_t folded;
    std::size_t size;
    registry::Root root;
};

const std::array<RootWord, 4> kRootWords = [] {
    std::array<RootWord, 4> words{};
    std::size_t i = 0;
    for (registry::Root root : {registry::Root::ClassesRoot, registry::Root::CurrentUser,
                                registry::Root::LocalMachine, registry::Root::Users}) {
        const std::string_view word = registry::root_short_name(root);
        words.at(i++) = RootWord{FoldedRootWord(word), word.size(), root};
    }
    return words;
}();

} // namespace

std::string RegistryEntry::KeyPath() const {
    std::string path;
    KeyPathInto(path);
    return path;
}

void RegistryEntry::KeyPathInto(std::string& path) const {
    path.assign(key);
    if (form != RegistryEntryForm::KeyOrValue)
        return;
    if (!path.empty())
        path += '\\';
    path += valueName;
}

std::optional<registry::Root> RegistryRootOfWord(std::string_view word) {
    if (word.size() > sizeof(std::uint32_t))
        return std::nullopt; // longer than any of them
    // The words are letters alone: a byte with 0x20 set is a given lower-case letter only when it is that
    // letter in either case, so setting it folds as ToLower does for every byte that can match.
    std::uint32_t folded = 0;
    for (char c : word)
        folded = folded << 8 | (static_cast<unsigned char>(c) | 0x20u);
    for (const RootWord& known : kRootWords)
        if (known.folded == folded && known.size == word.size())
            return known.root;
    return std::nullopt;
}

std::string_view RegistryRootWord(registry::Root root) {
    return registry::root_short_name(root);
}

std::optional<RegistryEntry> ParseRegistryEntry(std::string_view text) {
    RegistryEntry entry;
    if (!ParseRegistryEntry(text, entry))
        return std::nullopt;
    return entry;
}

bool ParseRegistryEntry(std::string_view text, RegistryEntry& entry) {
    RegistryEntryView view;
    std::string room;
    if (!ParseRegistryEntry(text, view, room))
        return false;
    // Every field is set anew, in the room the entry's strings already have.
    entry.root = view.root;
    entry.rootWord.assign(view.rootWord);
    entry.key.assign(view.key);
    entry.valueName.assign(view.valueName);
    if (view.data) {
        if (!entry.data)
            entry.data.emplace();
        entry.data->assign(*view.data);
    } else {
        entry.data.reset();
    }
    entry.quotedPart.assign(view.quotedPart);
    entry.form = view.form;
    return true;
}

bool ParseRegistryEntry(std::string_view text, RegistryEntryView& entry, std::string& room) {
    text = TrimBlanks(text);
    const std::size_t firstSlash = text.find('\\');
    const std::size_t firstQuote = text.find('"');
    if (firstSlash == std::string_view::npos || firstQuote < firstSlash)
        return false;
    const std::string_view rootWord = text.substr(0, firstSlash);
    auto root = RegistryRootOfWord(rootWord);
    if (!root)
        return false;
    entry.root = *root;
    entry.rootWord = rootWord;
    entry.key = {};
    entry.valueName = {};
    entry.data.reset();
    entry.quotedPart = {};
    const std::string_view rest = text.substr(firstSlash + 1);

    if (firstQuote != std::string_view::npos && text[firstQuote - 1] == ' ' && text.back() == '"' &&
        text.size() > firstQuote + 1) {
        // root\key "name=data": the survey's and the trace expansion's line of an autostart value. The name
        // ends at the first "=", the data, quotes and all, runs to the closing quote.
        const std::string_view inner = text.substr(firstQuote + 1, text.size() - firstQuote - 2);
        const std::size_t equals = inner.find('=');
        entry.form = RegistryEntryForm::Value;
        entry.key = TrimBackslashes(TrimBlanks(rest.substr(0, firstQuote - firstSlash - 1)));
        entry.quotedPart = text.substr(firstQuote);
        entry.valueName = inner.substr(0, equals);
        if (equals != std::string_view::npos)
            entry.data = inner.substr(equals + 1);
    } else if (firstQuote != std::string_view::npos) {
        // root\key\"name" or root\key\"name"=data: everything before the opening quote is the key.
        const std::size_t open = firstQuote - firstSlash - 1;
        const std::size_t close = rest.find('"', open + 1);
        if (close == std::string_view::npos)
            return false;
        entry.form = RegistryEntryForm::Value;
        entry.key = TrimBackslashes(rest.substr(0, open));
        const std::string_view valuePart = rest.substr(open);
        entry.quotedPart = valuePart;
        const std::size_t equals = rest.find('=', close + 1);
        if (equals != std::string_view::npos) {
            entry.valueName = rest.substr(open + 1, close - open - 1);
            entry.data = Unquoted(rest.substr(equals + 1));
        } else if (close + 1 == rest.size()) {
            entry.valueName = rest.substr(open + 1, close - open - 1); // the whole part is "name"
        } else {
            // Every quote of the value part goes.
            room.clear();
            for (char c : valuePart)
                if (c != '"')
                    room.push_back(c);
            entry.valueName = room;
        }
    } else if (const std::size_t equals = rest.find('='); equals != std::string_view::npos) {
        // root\key\name=data: the data may hold backslashes, so the name ends at the first "=".
        entry.form = RegistryEntryForm::Value;
        SplitAtLastBackslash(rest.substr(0, equals), entry);
        entry.data = Unquoted(rest.substr(equals + 1));
    } else if (!rest.empty() && rest.back() == '\\') {
        entry.form = RegistryEntryForm::Key;
        entry.key = TrimBackslashes(rest);
    } else {
        entry.form = RegistryEntryForm::KeyOrValue;
        SplitAtLastBackslash(rest, entry);
    }

    // The key path as a key: key and name joined for KeyOrValue, in place when one separator stands
    // between them in the text.
    if (entry.form != RegistryEntryForm::KeyOrValue) {
        entry.keyPath = entry.key;
    } else if (entry.key.empty()) {
        entry.keyPath = entry.valueName;
    } else if (entry.valueName.data() == entry.key.data() + entry.key.size() + 1) {
        entry.keyPath = std::string_view(entry.key.data(), entry.key.size() + 1 + entry.valueName.size());
    } else {
        room.assign(entry.key);
        room += '\\';
        room += entry.valueName;
        entry.keyPath = room;
    }
    // The key path is empty only when the key is and, read as a key or value, the name is too.
    return !entry.keyPath.empty();
}

std::optional<std::string> RegistryValueText(const registry::Key& key, std::string_view name) {
    auto value = key.query(name);
    if (!value)
        return std::nullopt;
    if (value->type == registry::ValueType::Dword) {
        auto number = key.query_dword(name);
        return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
    }
    if (value->type == registry::ValueType::String || value->type == registry::ValueType::ExpandString) {
        auto text = key.query_string(name);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }
    return std::nullopt;
}
