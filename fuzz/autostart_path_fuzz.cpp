// Texts the scan run takes from the target's registry: Run values' command lines, service image paths and
// class server paths. Whatever they hold, the file named is a piece of the text (or built from a folder
// and a piece of it), never longer than what it came from allows.

#include "common/command_line.h"
#include "scan_run/autostart_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto program = common::ProgramPathFromCommandLine(text)) {
        // The program is a piece of the command line, never empty, never holding a quote.
        if (program->empty() || program->size() > text.size() ||
            text.find(*program) == std::string_view::npos || program->find('"') != std::string::npos)
            std::abort();
    }
    const std::string service = scan_run::ServiceImagePath(text, "C:\\windows", "C:\\windows\\system32");
    if (service.size() > text.size() + 20 || service.find('"') != std::string::npos)
        std::abort();
    if (scan_run::ClassServerPath(text).size() > text.size())
        std::abort();
    return 0;
}
