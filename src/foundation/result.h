#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>

namespace vorlen {

/// Why an operation failed: a code the caller may branch on and a message for logs. The code is
/// the server's envelope code where one exists, else one of `ErrorCode`.
struct Error {
    int code = 0;
    QString message;

    bool operator==(const Error&) const = default;
};

/// Codes of failures that do not come from the server's envelope.
namespace ErrorCode {
inline constexpr int kUnknown = -1;
/// The request never got an answer (no connection, time-out, TLS).
inline constexpr int kTransport = -100;
/// An answer that is not what the protocol promises (not JSON, no envelope, bad field).
inline constexpr int kBadAnswer = -101;
/// The user or the program cancelled the operation.
inline constexpr int kCancelled = -102;
/// A local store refused or failed the operation.
inline constexpr int kStorage = -103;
/// Outside input past one of the named limits.
inline constexpr int kTooLarge = -104;
/// A file could not be read or written.
inline constexpr int kFile = -105;
/// The input was refused before anything was tried.
inline constexpr int kInvalid = -106;
}  // namespace ErrorCode

/// A value, or the reason there is none. The one shape of failure across the program: callers
/// look at `ok()` before taking the value. `E` is `Error` except for readers that report a richer
/// failure (the model readers' first mismatching key).
template <typename T = void, typename E = Error>
class [[nodiscard]] Result final {
public:
    using value_type = T;
    using error_type = E;

    static Result success(T value) {
        Result r;
        r._value = std::move(value);
        return r;
    }
    static Result failure(E error) {
        Result r;
        r._error = std::move(error);
        return r;
    }
    template <typename F = E, typename = std::enable_if_t<std::is_same_v<F, Error>>>
    static Result failure(int code, QString message) {
        return failure(Error{code, std::move(message)});
    }

    [[nodiscard]] bool ok() const { return _value.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T& value() const& { return *_value; }
    [[nodiscard]] T& value() & { return *_value; }
    [[nodiscard]] T&& value() && { return std::move(*_value); }
    [[nodiscard]] T valueOr(T fallback) const& { return _value ? *_value : std::move(fallback); }
    [[nodiscard]] const std::optional<T>& optional() const { return _value; }
    /// The failure; a default error when the operation succeeded.
    [[nodiscard]] E error() const { return _error.value_or(E{}); }

private:
    std::optional<T> _value;
    std::optional<E> _error;
};

/// An operation with nothing to return but success or its failure.
template <typename E>
class [[nodiscard]] Result<void, E> final {
public:
    using value_type = void;
    using error_type = E;

    static Result success() { return {}; }
    static Result failure(E error) {
        Result r;
        r._error = std::move(error);
        return r;
    }
    template <typename F = E, typename = std::enable_if_t<std::is_same_v<F, Error>>>
    static Result failure(int code, QString message) {
        return failure(Error{code, std::move(message)});
    }

    [[nodiscard]] bool ok() const { return !_error.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] E error() const { return _error.value_or(E{}); }

private:
    std::optional<E> _error;
};

/// A failure of one result carried into another of a different value type.
template <typename T, typename U, typename E>
[[nodiscard]] Result<T, E> forwardFailure(const Result<U, E>& failed) {
    return Result<T, E>::failure(failed.error());
}

}  // namespace vorlen
