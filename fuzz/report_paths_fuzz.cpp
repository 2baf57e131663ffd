// The report collector's rules that turn registry text (Run value data, service and process image paths)
// into file paths: any text a target's registry may hold, including Korean bytes and stray quotes.

#include "report/report_collector.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kWindows = "C:\\windows";
    (void)NormalizeImagePath(text, kWindows);
    (void)common::DriverImageFile(text, kWindows);
    (void)common::DriverImageFile(text, "");
    const std::string service = ServiceImageFile(text, kWindows);
    // A service path never grows beyond the text and the Windows folder put in front of it.
    if (service.size() > text.size() + kWindows.size() + 1)
        std::abort();
    if (auto sample = RunValueSampleFile(text, "C:\\windows\\system32")) {
        // A sample path ends in the extension it was cut after.
        if (sample->size() < 4 || (*sample)[sample->size() - 4] != '.')
            std::abort();
    }
    (void)IsMicrosoftCompany(text);
    return 0;
}
