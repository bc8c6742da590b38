/*
 * Finds users by token in two tables, one keyed by the token and one by its hash; addUser fills
 * the first and passes only the hash to the keep callback.
 */
#include "local_service/routes/sign_in_state.h"

#include <QCryptographicHash>

namespace vorlen::local {

QByteArray SignInState::tokenHash(const QString& token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

std::optional<QJsonObject> SignInState::userOf(const QString& token) const {
    if (const auto it = users.constFind(token); it != users.constEnd()) {
        return *it;
    }
    // An empty token matches no kept user, and without kept users no hash is computed.
    if (keptUsers.isEmpty() || token.isEmpty()) {
        return std::nullopt;
    }
    if (const auto it = keptUsers.constFind(tokenHash(token)); it != keptUsers.constEnd()) {
        return *it;
    }
    return std::nullopt;
}

QList<QJsonObject> SignInState::allUsers() const {
    // Kept users come first, so signIn, which takes the last match, prefers records in memory.
    return keptUsers.values() + users.values();
}

void SignInState::addUser(const QString& token, const QJsonObject& user) {
    users.insert(token, user);
    if (keep) {
        keep(tokenHash(token), user);
    }
}

}  // namespace vorlen::local
