// The skin description reader: any bytes parse without crashing, hanging or recursing without bound; the
// stored tree loads back to the same bytes; the skin walker reads whatever tree comes out.
#include "uikit/skin_manager.h"
#include "uikit/xml.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    CXML root;
    if (!root.Parse(in, ""))
        return 0;
    std::string stored = root.Store();
    CXML copy;
    if (!copy.Load(stored) || copy.Store() != stored)
        std::abort();
    CSkinManager skin;
    skin.SetSkinDir("/skin/");
    SkinReport report;
    skin.SetReport(&report);
    skin.ParseSkin(root);
    return 0;
}
