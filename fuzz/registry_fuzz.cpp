// Wine registry text: whatever parses must write out text that parses back to the same text, and a hive
// read lazily, its keys built in an order the input picks and values asked for alone on the way, must come
// out as the whole parse does, and as each header read on its own does; a value read below a key without
// building it must be the one the whole parse has, below its first sub-keys too.
#include "platform/registry.h"
#include "registry/hive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qv::platform::registry::Hive;
using qv::platform::registry::KeyNode;

// The formatted text without its time stamps: a header without one is stamped with the time it is read.
std::string WithoutTimes(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        if (line.starts_with("#time="))
            line = "#time=";
        else if (line.starts_with("[") && line.rfind("] ") != std::string_view::npos)
            line = line.substr(0, line.rfind("] ") + 1);
        out.append(line).push_back('\n');
        pos = nl + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hive = Hive::parse(text);
    if (!hive)
        return 0;
    std::string once = hive->format();
    auto again = Hive::parse(once);
    if (!again || !again->warnings().empty() || again->format() != once ||
        again->key_count() != hive->key_count() || again->value_count() != hive->value_count())
        std::abort();

    // Headers handed down one by one, none with the one before for beginning with the same bytes, must
    // give the same tree.
    auto alone = Hive::index(std::string(text));
    if (!alone)
        std::abort();
    for (auto& header : alone->data().headers)
        header.shared = 0;
    if (WithoutTimes(alone->format()) != WithoutTimes(once) || alone->warnings() != hive->warnings())
        std::abort();

    auto lazy = Hive::index(std::string(text));
    if (!lazy)
        std::abort();
    Hive::Data& tree = lazy->data();
    // Values asked for alone on the way (the default one, and a one-letter name the input picks) must be
    // what the key holds once read whole, and must change nothing of the whole read.
    struct Asked {
        KeyNode* key;
        std::u16string folded;
        bool found;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    std::vector<Asked> asked;
    // A value read straight from the text below a key, before and after the key is built, must be the one
    // the whole parse has there, unless the read says it is unsure (a link on the way, a name only a
    // decode tells).
    using qv::platform::registry::ValueNode;
    const auto check_peeked = [](Hive::Data::Peek sure, const ValueNode* got, const ValueNode* value) {
        if ((sure == Hive::Data::Peek::Found) != (value != nullptr) ||
            (got != nullptr) != (value != nullptr) ||
            (value && (got->type != value->type || got->data != value->data)))
            std::abort();
    };
    const auto peek = [&](KeyNode& key, const KeyNode& whole, uint8_t pick) {
        std::vector<std::u16string> subs = {std::u16string(), std::u16string(1, u'a' + pick % 26)};
        if (!whole.subkeys.empty())
            subs.emplace_back(whole.subkeys[pick % whole.subkeys.size()]->folded);
        for (const std::u16string& sub : subs)
            for (std::u16string folded : {std::u16string(), std::u16string(1, u'a' + pick / 26 % 26)}) {
                const ValueNode* got = nullptr;
                const auto sure = tree.peek_value(key, sub, folded, got);
                if (sure == Hive::Data::Peek::Unsure)
                    continue;
                const KeyNode* at = sub.empty() ? &whole : whole.find_subkey(sub);
                if (whole.link || (at && at->link))
                    std::abort();
                check_peeked(sure, got, at ? at->find_value(folded) : nullptr);
            }
    };
    // The same below a key's first sub-key, that one's first and so on, one or two levels down, read from
    // the text without building them: the value the whole parse has there, or no sub-key at a level where
    // the whole parse has none, unless the read is unsure; never sure through a link.
    const auto peek_first = [&](KeyNode& key, const KeyNode& whole, uint8_t pick) {
        for (unsigned levels = 1; levels <= 2; ++levels)
            for (std::u16string sub : {std::u16string(), std::u16string(1, u'a' + pick % 26)}) {
                const std::u16string folded(pick % 2, u'a' + pick / 2 % 26);
                const ValueNode* got = nullptr;
                bool none = false;
                const auto sure = tree.peek_first_value(key, levels, sub, folded, got, none);
                if (sure == Hive::Data::Peek::Unsure)
                    continue;
                const KeyNode* at = &whole;
                bool linked = whole.link;
                for (unsigned level = 0; level < levels && at; ++level) {
                    at = at->subkeys.empty() ? nullptr : at->subkeys.front().get();
                    linked = linked || (at && at->link);
                }
                if (none != (at == nullptr))
                    std::abort();
                const KeyNode* target = at && !sub.empty() ? at->find_subkey(sub) : at;
                if (linked || (target && target->link))
                    std::abort();
                check_peeked(sure, got, target ? target->find_value(folded) : nullptr);
            }
    };
    for (size_t walk = 0; walk < 4 && walk < size; ++walk) {
        KeyNode* key = &tree.root;
        const KeyNode* whole = &hive->data().root;
        for (size_t depth = 0; depth < 8; ++depth) {
            const uint8_t pick = data[(walk * 8 + depth + 1) % size];
            if (whole) {
                peek(*key, *whole, pick);
                peek_first(*key, *whole, pick);
            }
            tree.build(*key);
            if (whole)
                peek(*key, *whole, pick);
            for (std::u16string folded : {std::u16string(), std::u16string(1, u'a' + data[walk] % 26)}) {
                const auto* value = tree.read_value(*key, folded);
                asked.push_back({key, folded, value != nullptr, value ? value->type : 0,
                                 value ? value->data : std::vector<uint8_t>()});
            }
            if (key->subkeys.empty())
                break;
            key = key->subkeys[data[(walk * 8 + depth) % size] % key->subkeys.size()].get();
            whole = whole ? whole->find_subkey(key->folded) : nullptr;
        }
    }
    if (WithoutTimes(lazy->format()) != WithoutTimes(once) || lazy->warnings() != hive->warnings() ||
        lazy->key_count() != hive->key_count() || lazy->value_count() != hive->value_count())
        std::abort();
    for (const Asked& a : asked) {
        const auto* value = a.key->find_value(a.folded);
        if ((value != nullptr) != a.found || (value && (value->type != a.type || value->data != a.data)))
            std::abort();
    }
    return 0;
}
