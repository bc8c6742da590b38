#pragma once

#include <QString>

#include <optional>

namespace vorlen {

/// The order of the home note list, stored by its name.
enum class ListType { normalTimeDesc, reverseTimeDesc, updateNormalTimeDesc, updateReverseTimeDesc };

namespace list_type {

/// The stored name ("normalTimeDesc", ...).
[[nodiscard]] QString name(ListType t);
/// The value of a stored name; nothing for another text.
[[nodiscard]] std::optional<ListType> fromName(const QString& name);

}  // namespace list_type
}  // namespace vorlen
