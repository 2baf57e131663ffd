// Mark-up texts of skins and language files: any bytes lay out without crashing or looping, every token
// advances, and every drawn word is a whole-character piece of the input. Paths shown shortened keep their
// file name and begin with whole characters of the path.
#include "support/cp949.h"
#include "uikit/markup.h"
#include "uikit/path_display.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

class ByteMeasurer : public MarkupMeasurer {
public:
    MarkupExtent Measure(std::string_view text, int32_t style) const override {
        return {static_cast<int32_t>(text.size()) * (7 + (style & 3)), 13};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint32_t flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool space = false;
    for (std::size_t at = 0;;) {
        const MarkupToken token = ReadMarkupToken(text, at, space);
        if (token.code == kMarkupEnd)
            break;
        if (token.length == 0 || token.start + token.length > text.size())
            std::abort();
        at = token.start + token.length;
    }
    const MarkupLayout layout =
        LayoutMarkup(text, {3, 4, static_cast<int32_t>(flags) * 3 - 100}, flags << 4, ByteMeasurer(), 0);
    for (const MarkupRun& run : layout.runs)
        if (text.find(run.text) == std::string_view::npos)
            std::abort();
    const std::string shortened = ShortenText(text, static_cast<int32_t>(flags), 4,
                                              [](std::string_view t) { return int32_t(t.size()); });
    if (shortened.size() > text.size() + 3)
        std::abort();

    const std::string path = ShortenPathForDisplay(text, static_cast<int>(flags) - 20);
    if (path != text) {
        const std::size_t dots = path.rfind("..\\");
        const std::size_t slash = text.rfind('\\');
        const std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
        if (dots == std::string::npos || std::string_view(path).substr(dots + 3) != name ||
            text.substr(0, dots) != std::string_view(path).substr(0, dots) ||
            !cp949::IsCharBoundary(text, dots))
            std::abort();
    }
    return 0;
}
