#pragma once

// Base64 (RFC 2045): the standard alphabet with "=" padding, optionally broken into lines.
//
//     EncodeBase64("Man");                    // "TWFu"
//     EncodeBase64(fileBytes, 76);            // mail body: 76 characters a line, each line ended by CR LF

#include <cstddef>
#include <string>
#include <string_view>

// The encoding of `bytes`. With `lineLength` above 0, a CR LF follows every `lineLength` characters and the
// last line; the empty input gives the empty text either way.
std::string EncodeBase64(std::string_view bytes, std::size_t lineLength = 0);
