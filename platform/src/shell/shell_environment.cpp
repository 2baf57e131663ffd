// Environment variables and their expansion: pure text, no system headers.

#include "platform/shell.h"
#include "platform/text.h"
#include "support/ascii.h"

namespace qv::platform::shell {

namespace {

// A name's first byte below 0x80 is a whole ASCII character, which folds as ASCII does in any name: two
// names whose first letters differ so are different without folding them (most pairs a lookup compares).
bool same_name(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && static_cast<unsigned char>(a[0]) < 0x80 &&
        static_cast<unsigned char>(b[0]) < 0x80 && ascii::ToLower(a[0]) != ascii::ToLower(b[0]))
        return false;
    return qv::platform::text::equal_ignoring_case_cp949(a, b);
}

} // namespace

void Environment::set(std::string_view name, std::string value) {
    for (auto& [n, v] : m_entries) {
        if (same_name(n, name)) {
            v = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> Environment::get(std::string_view name) const {
    for (const auto& [n, v] : m_entries)
        if (same_name(n, name))
            return v;
    return std::nullopt;
}

// "%SystemRoot%\system32" -> "C:\windows\system32"; "100%" and "%UNSET%" stay, as Windows leaves them.
std::string Environment::expand(std::string_view text) const {
    std::string out;
    while (!text.empty()) {
        std::size_t open = text.find('%');
        if (open == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, open);
        text.remove_prefix(open);
        std::size_t close = text.find('%', 1);
        if (close == std::string_view::npos) {
            out += text;
            break;
        }
        std::string_view name = text.substr(1, close - 1);
        auto value = name.empty() ? std::nullopt : get(name);
        // An unknown name is copied with both its '%' and expansion goes on after it.
        out += value ? std::string_view(*value) : text.substr(0, close + 1);
        text.remove_prefix(close + 1);
    }
    return out;
}

} // namespace qv::platform::shell
