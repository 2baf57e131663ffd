/*
 * Small helpers that make mark-up and read the registry. A registry read that fails comes back as
 * an empty optional or an empty list, so the sections can print what is there without handling
 * errors. Bold and Quoted escape their input through HtmlText, whereas ReplaceAll works on the
 * text as given and leaves escaping to its caller.
 */
#include "collector_parts.h"

#include "common/html_builder.h"
#include "support/text_string.h"

namespace collector {

std::string Bold(std::string_view text) {
    return "<b>" + HtmlText(text) + "</b>";
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that holds the pattern is not
    // replaced again: "a" to "aa" turns "aba" into "aabaa". The pattern must not be empty, as it
    // would match at each position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::optional<std::string> ReadString(const registry::Key& key, std::string_view name) {
    auto value = key.query_string(name, kValueBytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

std::optional<std::string> ReadString(const registry::Registry& reg, registry::Root root,
                                      std::string_view path, std::string_view name) {
    auto key = reg.open_key(root, path);
    if (!key)
        return std::nullopt;
    return ReadString(*key, name);
}

std::vector<std::string> SubkeyNames(const registry::Registry& reg, registry::Root root,
                                     std::string_view path) {
    auto key = reg.open_key(root, path);
    if (!key)
        return {};
    return key->subkey_names().value_or(std::vector<std::string>{});
}

std::string Quoted(std::string_view name, std::string_view value) {
    return std::string(k4) + "\"" + HtmlText(name) + "=" + HtmlText(value) + "\"";
}

} // namespace collector
