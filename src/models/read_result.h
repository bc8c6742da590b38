#pragma once

#include "foundation/json_util.h"

#include <optional>
#include <utility>

namespace vorlen {

/// The outcome of reading a model from JSON: the model, or the first strict-key mismatch.
/// Readers never throw; the caller checks `ok()` before taking the value.
template <typename T>
class ReadResult final {
public:
    static ReadResult success(T value) {
        ReadResult r;
        r._value = std::move(value);
        return r;
    }
    static ReadResult failure(json::ReadError error) {
        ReadResult r;
        r._error = std::move(error);
        return r;
    }

    [[nodiscard]] bool ok() const { return _value.has_value(); }
    [[nodiscard]] const T& value() const& { return *_value; }
    [[nodiscard]] T& value() & { return *_value; }
    [[nodiscard]] T&& value() && { return std::move(*_value); }
    [[nodiscard]] const std::optional<T>& optional() const { return _value; }
    /// The failure; a default error when the read succeeded.
    [[nodiscard]] json::ReadError error() const { return _error.value_or(json::ReadError{}); }

private:
    std::optional<T> _value;
    std::optional<json::ReadError> _error;
};

}  // namespace vorlen
