#pragma once

// Result<T>: the value of a call that can fail, or the Error that says why.
//
//     Result<std::string> read_text(std::string_view path);
//
//     Result<int> count_lines(std::string_view path) {
//         auto text = QV_TRY(read_text(path));
//         return static_cast<int>(std::ranges::count(text, '\n'));
//     }
//
// Error codes are append-only: exported C functions map them to their own stable codes.

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qv {

enum class ErrorCode {
    Io = 1,      // a read or write failed
    NotFound,    // file, key, value, member or process does not exist
    Invalid,     // the caller passed something unusable
    Format,      // input data is malformed
    Unsupported, // a valid request this build cannot serve
    Denied,      // permission refused, or the object lies outside the target
    Busy,        // another party holds the object (a running wineserver, a lock)
    OutOfRange,  // a size or index beyond a limit
    Cancelled,   // the caller stopped the run
    Exists,      // the object is already there
    NoMemory,    // an allocation failed
    NotBuilt,    // the step or feature that would answer is not part of this build yet
};

class Error {
public:
    Error(ErrorCode code, std::string message) : m_code(code), m_message(std::move(message)) {}

    // An Error for a failed system call: the message names what was attempted and strerror(errnum).
    static Error from_errno(int errnum, std::string_view what);

    ErrorCode code() const { return m_code; }
    const std::string& message() const { return m_message; }

private:
    ErrorCode m_code;
    std::string m_message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}
    // A value made in place, for a function that fills its result where its caller keeps it (returned by
    // name: nothing is moved).
    template <typename... Args>
    explicit Result(std::in_place_t, Args&&... args)
        : m_data(std::in_place_index<0>, std::forward<Args>(args)...) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & {
        assert(has_value());
        return std::get<0>(m_data);
    }
    const T& value() const& {
        assert(has_value());
        return std::get<0>(m_data);
    }
    T&& value() && {
        assert(has_value());
        return std::get<0>(std::move(m_data));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& {
        assert(!has_value());
        return std::get<1>(m_data);
    }
    Error&& error() && {
        assert(!has_value());
        return std::get<1>(std::move(m_data));
    }

    T value_or(T fallback) const& { return has_value() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value()); }

    const Error& error() const& {
        assert(m_failed);
        return m_error;
    }
    Error&& error() && {
        assert(m_failed);
        return std::move(m_error);
    }

private:
    Error m_error{ErrorCode::Invalid, {}};
    bool m_failed = false;
};

} // namespace qv

// Evaluates a Result; on failure returns its Error from the enclosing function, else yields the value.
// (A GNU statement expression: both GCC and Clang accept it.)
#define QV_TRY(expr)                                                                                         \
    ({                                                                                                       \
        auto _qv_result = (expr);                                                                            \
        if (!_qv_result.has_value())                                                                         \
            return std::move(_qv_result).error();                                                            \
        std::move(_qv_result).value();                                                                       \
    })
