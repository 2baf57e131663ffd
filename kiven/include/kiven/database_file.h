#pragma once

// Reading a signature database file: plain text (the user's own files) or the enciphered container.

#include "support/result.h"

#include <string>

namespace kiven {

enum class DatabaseStatus {
    Text,        // the database text was read
    TagMismatch, // the container's header tag is not the database pass phrase
    NoDatabase,  // the deciphered image is no zip archive, or holds no readable database member
};

struct CDatabaseText {
    DatabaseStatus status = DatabaseStatus::Text;
    std::string text; // up to its first NUL
};

// Errors: NotFound (cannot be opened), Io (cannot be read, or empty), NoMemory.
qv::Result<CDatabaseText> ReadPlainDatabase(const std::string& path);
qv::Result<CDatabaseText> ReadEncipheredDatabase(const std::string& path);

} // namespace kiven
