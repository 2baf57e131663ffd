// WARNING: system headers (inotify). Only the platform layer includes them.
#include "guard_internal.h"

#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace qv::platform::guard::internal {

void read_inotify_records(int fd, const std::function<void(const InotifyRecord&)>& each) {
    // Records are packed one after another, each a struct inotify_event followed by its padded name;
    // the buffer holds whole records only (inotify(7)).
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            inotify_event header{};
            std::memcpy(&header, buffer + at, sizeof header);
            const char* name = buffer + at + sizeof header;
            at += static_cast<ssize_t>(sizeof(inotify_event) + header.len);
            each(InotifyRecord{header.wd, header.mask,
                               header.len > 0 ? std::string_view(name) : std::string_view()});
        }
    }
}

} // namespace qv::platform::guard::internal
