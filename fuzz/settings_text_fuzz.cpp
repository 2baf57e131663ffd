// Texts the window programs take from settings, pickers and language files: parameter texts split into
// arguments, stored numbers clamped into their range, picker dates split, version texts grouped, and the
// log's date-time text built with unit words of any length.

#include "common/settings.h"
#include "common/text_forms.h"
#include "config/settings_table.h"
#include "platform/shell_open.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const auto& arg : qv::platform::shell::split_parameters(text))
        if (arg.find('"') != std::string::npos)
            std::abort();

    // A clamped number is decimal digits within the range, or the fallback.
    const std::string days = config::ClampDecimalText(text, 7, 90, "7");
    const int number = std::atoi(days.c_str());
    if (number < 7 || number > 90 || days.find_first_not_of("0123456789") != std::string::npos)
        std::abort();

    config::SplitPickerDate(text);
    if (common::FormatVersionText(text).size() > 13)
        std::abort();

    // Five words, split at NUL bytes.
    std::string_view words[5];
    std::string_view rest = text;
    for (auto& word : words) {
        const size_t cut = rest.find('\0');
        word = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    const common::DateWords dateWords{std::string(words[0]), std::string(words[1]), std::string(words[2]),
                                      std::string(words[3]), std::string(words[4])};
    std::tm local{};
    local.tm_year = size % 9000;
    local.tm_hour = static_cast<int>(size % 24);
    const std::string date = common::FormatDateTimeText(local, dateWords);
    if (date.size() < 4 + 1 + 2 + 1 + 2 + 1 + 1 + 8)
        std::abort();
    return 0;
}
