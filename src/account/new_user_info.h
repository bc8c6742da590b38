#pragma once

#include "account/user_info.h"

#include <QJsonValue>

#include <optional>

namespace vorlen {

/// The data of a phone-login or app-QR answer: {"token", "user"}; the user carries the token.
struct NewUserInfo final {
    std::optional<QString> token;
    std::optional<UserInfo> user;

    /// None when the data is not an object or its user does not read; a missing user is kept
    /// absent so the caller can tell the user.
    [[nodiscard]] static std::optional<NewUserInfo> fromJson(const QJsonValue& data);
};

}  // namespace vorlen
