// Wine registry text: whatever parses must write out text that parses back to the same text, and a hive
// read lazily, its keys built in an order the input picks and values asked for alone on the way, must come
// out as the whole parse does, and as each header read on its own does.
#include "platform/registry.h"
#include "registry_hive.h"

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
    for (size_t walk = 0; walk < 4 && walk < size; ++walk) {
        KeyNode* key = &tree.root;
        for (size_t depth = 0; depth < 8; ++depth) {
            tree.build(*key);
            for (std::u16string folded : {std::u16string(), std::u16string(1, u'a' + data[walk] % 26)}) {
                const auto* value = tree.read_value(*key, folded);
                asked.push_back({key, folded, value != nullptr, value ? value->type : 0,
                                 value ? value->data : std::vector<uint8_t>()});
            }
            if (key->subkeys.empty())
                break;
            key = key->subkeys[data[(walk * 8 + depth) % size] % key->subkeys.size()].get();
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
