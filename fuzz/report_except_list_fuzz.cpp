// The report sender's exception list on untrusted bytes: the sealed file read under the report key, its
// text split into entries, and a path matched against them. The same bytes are also split as a deciphered
// text, so that the line splitter sees the fuzzer's own lines rather than Blowfish noise.

#include "report/except_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CReportExceptList list;
    (void)list.LoadBytes({data, size});
    (void)list.IsExcepted("C:\\Program Files\\\xB8\xF0\xB8\xA3\\QvMain.exe");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& entry : ParseExceptList(text))
        (void)text.find(entry);
    return 0;
}
