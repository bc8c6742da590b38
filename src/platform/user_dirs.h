#pragma once

#include <QString>

#include <optional>

namespace vorlen::platform {

/// The signed-in OS account's home folder from the account database (not from HOME), or
/// absent when the system does not know one.
[[nodiscard]] std::optional<QString> accountHomeDir();

/// The folder the platform calls the user profile: "UserProfile" on Windows, HOME here.
/// Absent when the variable is unset or empty.
[[nodiscard]] std::optional<QString> userProfileDir();

}  // namespace vorlen::platform
