// The mail client's reply reader on what a server may send: replies are taken off the front of the
// received bytes one after another, as the client does, until no whole reply is left.

#include "report/smtp_connection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view received(reinterpret_cast<const char*>(data), size);
    while (auto reply = ParseSmtpReply(received)) {
        // Each reply takes at least its line end and never more than what arrived.
        if (reply->consumed < 2 || reply->consumed > received.size() ||
            reply->text.size() + 2 > reply->consumed)
            std::abort();
        if (reply->code < 0 || reply->code > 999)
            std::abort();
        received.remove_prefix(reply->consumed);
    }
    return 0;
}
