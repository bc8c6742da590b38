#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

/// What the foundation needs of the signed-in user. The account subsystem installs the real
/// one; until then (and in sub-windows before loading) nobody is signed in.
class UserSession {
public:
    virtual ~UserSession() = default;

    /// The sign-in token, empty when nobody is signed in.
    [[nodiscard]] virtual QString token() const = 0;
    /// The stored user record ("user_id_number", "user_id", "username", "namespace", ...).
    [[nodiscard]] virtual std::optional<QJsonObject> userInfo() const = 0;
    /// Signs the user out; completes when done.
    virtual QCoro::Task<> exitLogin() = 0;

    static UserSession& instance();
    /// Installs `session` (not owned); nullptr restores the signed-out default.
    static void setInstance(UserSession* session);
};

}  // namespace vorlen
