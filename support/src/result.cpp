/*
 * Turns an errno value into an Error: a switch picks a coarse ErrorCode, and the message joins the
 * caller's text to the system's description.
 */
#include "support/result.h"

#include <cerrno>
#include <cstring>

namespace qv {

Error Error::from_errno(int errnum, std::string_view what) {
    // Stands for any errno the switch does not list; EIO and ELOOP, for instance, both come out as
    // Io.
    ErrorCode code = ErrorCode::Io;
    switch (errnum) {
    case ENOENT:
    case ENOTDIR:
        code = ErrorCode::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = ErrorCode::Denied;
        break;
    case EEXIST:
        code = ErrorCode::Exists;
        break;
    case EBUSY:
    case EAGAIN:
        code = ErrorCode::Busy;
        break;
    case ENOMEM:
        code = ErrorCode::NoMemory;
        break;
    case EINVAL:
    case ENAMETOOLONG:
        code = ErrorCode::Invalid;
        break;
    default:
        break;
    }
    std::string message(what);
    message += ": ";
    message += std::strerror(errnum);
    return Error(code, std::move(message));
}

} // namespace qv
