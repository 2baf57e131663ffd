// Feeds any bytes to qvmon's command endpoint (a code and its record, as any program of the user may send
// them), to the watch queue's record reader, the board address, the program-folder path of a language
// text and the host's route table reader, and checks what each promises.

#include "common/files.h"
#include "platform/net_state.h"
#include "qvmon/alert_model.h"
#include "qvmon/monitor_core.h"
#include "qvmon/null_ports.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The endpoint: the first byte picks a code of 200-215, the rest is the record.
    static qvmon::NullPorts none;
    qvmon::CMonitorCore core({}, none.Ports());
    const std::uint32_t code = size > 0 ? 200 + data[0] % 16 : 206;
    const std::string_view record = size > 0 ? bytes.substr(1) : bytes;
    const std::int64_t answer = core.OnCopyData(code, record);
    // The state query may also say "starting" (2) until the guard judges opens.
    if (code == 206)
        Check(answer == 0 || answer == 1 || answer == 2);
    else
        Check(code == 211 || code == 212 ? answer == 0 || answer == 1 : answer == 0);
    Check(core.Watch().Queued() <= qvmon::CWatchQueue::kSlots);

    if (auto notice = qvmon::CWatchQueue::Parse(bytes)) {
        Check(size == 868);
        // A sender may leave a field without its NUL: the text then ends at the field's edge, never past it.
        Check(notice->programPath.size() <= 256 && notice->company.size() <= 150 &&
              notice->description.size() <= 150 && notice->data.size() <= 250);
    }

    // The name never leaves the last query value.
    const std::string base = qvmon::BoardAddress("");
    const std::string address = qvmon::BoardAddress(bytes);
    Check(address.compare(0, base.size(), base) == 0);
    for (std::size_t i = base.size(); i < address.size(); ++i)
        Check(Unreserved(address[i]) || address[i] == '%');

    // A language text names a file inside the program folder or nothing.
    if (auto path = common::ProgramFolderPath("/opt/qv/", bytes)) {
        Check(path->compare(0, 8, "/opt/qv/") == 0);
        Check(path->find("/../") == std::string::npos && path->find("//") == std::string::npos);
    }

    (void)qv::platform::net_state::has_default_route(bytes);
    return 0;
}
