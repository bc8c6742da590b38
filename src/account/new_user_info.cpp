/*
 * Reads a login answer into an optional token and user, rejecting it when the data is no object or
 * the user is unreadable.
 */
#include "account/new_user_info.h"

#include "foundation/json_util.h"

#include <QJsonObject>

namespace vorlen {

std::optional<NewUserInfo> NewUserInfo::fromJson(const QJsonValue& data) {
    if (!data.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = data.toObject();
    NewUserInfo out;
    const QJsonValue token = o.value(QStringLiteral("token"));
    if (!token.isNull() && !token.isUndefined()) {
        out.token = json::textForm(token);
    }
    const QJsonValue user = o.value(QStringLiteral("user"));
    if (user.isObject()) {
        ReadResult<UserInfo> read = UserInfo::fromJson(user.toObject());
        if (!read.ok()) {
            return std::nullopt;
        }
        out.user = std::move(read).value();
        // Saving the user later thus saves its token too; an absent token becomes an empty one.
        out.user->setToken(out.token.value_or(QString()));
    }
    return out;
}

}  // namespace vorlen
