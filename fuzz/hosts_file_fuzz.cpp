// A HOSTS file's text: the active lines never hold a comment or a tab, a line found is one of them, and
// removing the lines that hold a text leaves none that holds it.
#include "qvcore/engine.h"
#include "qvcore/hosts_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the text looked for, the rest the file.
    const std::size_t cut = input.find('\n');
    const std::string_view text = cut == std::string_view::npos ? input : input.substr(0, cut);
    const std::string_view file = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    const CTextString active = ActiveHostsLines(file);
    if (active.View().find('\t') != std::string_view::npos)
        std::abort();
    auto found = FindActiveHostsLine(active.View(), text);
    if (found && (found->IsEmpty() || active.View().find(found->View()) == std::string_view::npos))
        std::abort();

    const HostsRewrite rewrite = RemoveHostsLines(file, {std::string(text)});
    if (found && rewrite.removed == 0)
        std::abort();
    const CTextString after = ActiveHostsLines(rewrite.text);
    if (FindActiveHostsLine(after.View(), text))
        std::abort();
    return 0;
}
