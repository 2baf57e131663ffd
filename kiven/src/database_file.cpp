#include "kiven/database_file.h"

#include <fstream>
#include <new>

namespace kiven {
namespace {

using qv::Error;
using qv::ErrorCode;

void cut_at_nul(std::string& text) {
    if (std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
}

} // namespace

qv::Result<CDatabaseText> ReadPlainDatabase(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error(ErrorCode::NotFound, "cannot open " + path);
    CDatabaseText database;
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (!file || size <= 0)
        return Error(ErrorCode::Io, "cannot read " + path);
    try {
        database.text.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::NoMemory, "reading " + path);
    }
    file.read(database.text.data(), size);
    if (file.gcount() != size)
        return Error(ErrorCode::Io, "cannot read " + path);
    cut_at_nul(database.text);
    return database;
}

qv::Result<CDatabaseText> ReadEncipheredDatabase(const std::string& path) {
    // FIXME: wire in the database container reader.
    return Error(ErrorCode::Unsupported, "enciphered databases are not read yet: " + path);
}

} // namespace kiven
