// The list files of the boot-time repair hand-over, read back by the pending-repair applier: both decoders
// split whatever they are given, what they give re-encodes to lists that decode to the same entries, and
// every entry goes through the checks of its form without harm.
#include "qvcore/boot_repair_list.h"
#include "qvcore/registry_entry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void CheckEntries(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (entry.empty())
            std::abort();
        if (CheckDrivePathForm(entry)) {
            // An accepted path has no "." or ".." part and no empty one.
            if (entry.find('/') != std::string::npos)
                std::abort();
            std::string_view rest = std::string_view(entry).substr(3);
            while (!rest.empty()) {
                const std::string_view part = rest.substr(0, rest.find('\\'));
                if (part == "." || part == ".." || (part.empty() && rest.size() > 1))
                    std::abort();
                rest.remove_prefix(std::min(rest.size(), part.size() + 1));
            }
        }
        (void)ParseRegistryEntry(entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (ScrambleBootList(ScrambleBootList(bytes)) != bytes)
        std::abort();
    const std::vector<std::string> driver = DecodeDriverList(bytes);
    if (DecodeDriverList(EncodeDriverList(driver)) != driver)
        std::abort();
    CheckEntries(driver);
    const std::vector<std::string> helper = DecodeHelperList(bytes);
    if (DecodeHelperList(EncodeHelperList(helper)) != helper)
        std::abort();
    CheckEntries(helper);
    return 0;
}
