#pragma once

// A value of the standard message codec. Header-only and free of Qt, so that both the program and
// native plug-ins (built without Qt) use the same definition.

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vorlen::plugin {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// std::map keeps its keys sorted: string keys go out in ascending byte order.
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                      std::vector<double>, EncodableList, EncodableMap>;

/// null, bool, int32, int64, float64, string, byte/int32/int64/float64 lists, list or map.
// Holds the variant instead of deriving from it: C++20 would otherwise look for the variant's
// three-way comparison through a map of values and recurse on its own constraints.
class EncodableValue {
public:
    EncodableValue() = default;
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> &&
             std::is_constructible_v<EncodableVariant, T&&>) EncodableValue(T&& value)
        : _value(std::forward<T>(value)) {}
    // A string literal must become a string, never a bool.
    EncodableValue(const char* text) : _value(std::string(text)) {}

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(_value); }

    template <typename T>
    [[nodiscard]] const T* getIf() const {
        return std::get_if<T>(&_value);
    }

    [[nodiscard]] const EncodableVariant& variant() const { return _value; }

    /// Values of different kinds order by kind; values of one kind by their contents.
    friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
        if (a._value.index() != b._value.index())
            return a._value.index() < b._value.index();
        return std::visit(
            [&b](const auto& left) {
                using T = std::remove_cvref_t<decltype(left)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return false;
                } else {
                    const T& right = *std::get_if<T>(&b._value);
                    return left < right;
                }
            },
            a._value);
    }
    friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return a._value == b._value; }

private:
    EncodableVariant _value;
};

}  // namespace vorlen::plugin
