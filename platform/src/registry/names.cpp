// The names of registry paths and of the roots.

#include "registry/names.h"

#include "platform/text.h"

#include <algorithm>

namespace qv::platform::registry {

using qv::Error;
using qv::ErrorCode;
using qv::Result;

// Copies the static name into a string the caller owns; a root outside the table gives "?".
std::string root_word(Root root) {
    return std::string(root_short_name(root));
}

// The names of a path, empty ones (doubled or outer separators) left out; views into path.
std::vector<std::u16string_view> split_path_views(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t pos = 0;
    // pos may equal the size, after a trailing separator or for an empty path; that last pass
    // finds an empty name and adds nothing.
    while (pos <= path.size()) {
        size_t sep = path.find(u'\\', pos);
        if (sep == std::u16string_view::npos)
            sep = path.size();
        // Adjacent separators leave sep == pos, so "\a\\b" gives "a" and "b" only.
        if (sep > pos)
            parts.push_back(path.substr(pos, sep - pos));
        pos = sep + 1;
    }
    return parts;
}

// Copies the names so that they outlive path: parse_path passes a temporary, into which views
// would dangle.
std::vector<std::u16string> split_path(std::u16string_view path) {
    const auto views = split_path_views(path);
    return std::vector<std::u16string>(views.begin(), views.end());
}

// The top bit of each of eight bytes, which is set just for bytes of 0x80 and up.
constexpr uint64_t kHighBits = 0x8080808080808080u;

// No byte of text is past ASCII: eight bytes a step.
bool plain_ascii(std::string_view text) {
    // Collects the bits of the whole text and tests them once at the end, with no early exit. The
    // tail's bytes land in the low byte, which the mask covers too.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        // memcpy, as the text need not be aligned for a uint64_t.
        std::memcpy(&w, text.data() + i, 8);
        high |= w;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    return (high & kHighBits) == 0;
}

// A value's or key's name folded as fold_name folds it, from code page 949; an ASCII name without a
// conversion.
void fold_cp949_name(std::string_view name, std::u16string& out) {
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.resize(name.size());
        for (size_t i = 0; i < name.size(); ++i)
            out[i] = fold_ascii(static_cast<unsigned char>(name[i]));
        return;
    }
    fold_name(text::cp949_to_utf16_lossy(name), out);
}

// A path without the separators at its ends.
std::string_view trim_separators(std::string_view sub) {
    size_t start = 0;
    while (start < sub.size() && sub[start] == '\\')
        ++start;
    sub.remove_prefix(start);
    while (!sub.empty() && sub.back() == '\\')
        sub.remove_suffix(1);
    return sub;
}

// Trims sub only; base is taken as it stands. "Software" and "\Wine\" give "Software\Wine", and a
// sub of nothing but separators gives base alone.
std::string join_path(std::string_view base, std::string_view sub) {
    sub = trim_separators(sub);
    std::string out;
    out.reserve(base.size() + 1 + sub.size());
    out = base;
    if (!sub.empty()) {
        if (!out.empty())
            out += '\\';
        out += sub;
    }
    return out;
}

// The length is counted in UTF-16 units after conversion: 255 pass, 256 fail. An empty path gives
// an empty list, not an error.
Result<std::vector<std::u16string>> parse_path(std::string_view path, bool for_create) {
    auto parts = split_path(text::cp949_to_utf16_lossy(path));
    if (for_create)
        for (const auto& p : parts)
            if (p.size() > kMaxKeyName)
                return Error(ErrorCode::Invalid, "key name longer than 255 characters: " + std::string(path));
    return parts;
}

// A path with no separator is its own name; one that ends in a separator gives an empty name.
std::string_view name_of(std::string_view path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string key_text(Root root, std::string_view path, std::initializer_list<std::string_view> words,
                     bool separator) {
    // The path goes in as base, so its outer separators are kept; only a sub is trimmed.
    return key_text(root, path, {}, words, separator);
}

std::string key_text(Root root, std::string_view base, std::string_view sub,
                     std::initializer_list<std::string_view> words, bool separator) {
    sub = trim_separators(sub);
    const std::string_view word = root_short_name(root);
    const bool between = !base.empty() && !sub.empty();
    // Room for both possible separators, so the appends below never outgrow the reserved block.
    size_t size = word.size() + 2 + base.size() + sub.size();
    for (std::string_view w : words)
        size += w.size();
    std::string text;
    text.reserve(size);
    text += word;
    // A bare root gets its backslash only when separator is set: "HKCU\" rather than "HKCU".
    if (separator || !base.empty() || !sub.empty())
        text += '\\';
    text += base;
    if (between)
        text += '\\';
    text += sub;
    for (std::string_view w : words)
        text += w;
    return text;
}

namespace {

struct RootName {
    Root root;
    std::string_view short_name, long_name;
};
// The one table behind both name lookups and parse_root_name; its views point at literals, so
// returned names stay valid.
constexpr RootName kRootNames[] = {
    {Root::ClassesRoot, "HKCR", "HKEY_CLASSES_ROOT"},
    {Root::CurrentUser, "HKCU", "HKEY_CURRENT_USER"},
    {Root::LocalMachine, "HKLM", "HKEY_LOCAL_MACHINE"},
    {Root::Users, "HKU", "HKEY_USERS"},
};

} // namespace

std::string_view root_short_name(Root root) {
    for (const RootName& n : kRootNames)
        if (n.root == root)
            return n.short_name;
    return "?";
}

std::string_view root_long_name(Root root) {
    for (const RootName& n : kRootNames)
        if (n.root == root)
            return n.long_name;
    return "?";
}

std::optional<Root> parse_root_name(std::string_view name, RootNames names) {
    // Short rules out the long names and Long the short ones; any other value of names accepts
    // both.
    for (const RootName& n : kRootNames)
        if ((names != RootNames::Long && ascii::EqualsNoCase(name, n.short_name)) ||
            (names != RootNames::Short && ascii::EqualsNoCase(name, n.long_name)))
            return n.root;
    return std::nullopt;
}

} // namespace qv::platform::registry
