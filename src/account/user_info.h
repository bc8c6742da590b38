#pragma once

#include "models/read_result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen {

/// The signed-in user's record as the client keeps it. Every member is optional (absent is
/// null); the accessors of UserInfoManager supply the defaults.
class UserInfo final {
public:
    /// Builds a record from the server's user object; a member of the wrong type fails the read.
    [[nodiscard]] static ReadResult<UserInfo> fromJson(const QJsonObject& o);
    /// The record in its written form, secret members included.
    [[nodiscard]] QJsonObject toJson() const;
    /// The written form without "token", "salt" and "vault_password".
    [[nodiscard]] QJsonObject toJsonWithoutSecrets() const;
    /// False for null and for the text forms "", "null", " " and "[]".
    [[nodiscard]] static bool isNotEmpty(const QJsonValue& v);
    /// The members that live in protected storage only.
    [[nodiscard]] static const QStringList& secretKeys();

    /// A member by its JSON key; null when unset.
    [[nodiscard]] QJsonValue value(const QString& key) const { return _values.value(key); }
    /// Sets a member (null unsets it). The caller keeps to the member's type.
    void setValue(const QString& key, const QJsonValue& v);

    [[nodiscard]] std::optional<qint64> userIdNumber() const { return intValue("user_id_number"); }
    [[nodiscard]] std::optional<QString> token() const { return textValue("token"); }
    [[nodiscard]] std::optional<QString> userId() const { return textValue("user_id"); }
    [[nodiscard]] std::optional<QString> username() const { return textValue("username"); }
    [[nodiscard]] std::optional<QString> avatar() const { return textValue("avatar"); }
    [[nodiscard]] std::optional<QString> phone() const { return textValue("phone"); }
    [[nodiscard]] std::optional<QString> registerTime() const { return textValue("register_time"); }
    [[nodiscard]] std::optional<QString> nameSpace() const { return textValue("namespace"); }
    [[nodiscard]] std::optional<qint64> isFillPortrait() const { return intValue("is_fill_portrait"); }
    [[nodiscard]] std::optional<bool> isShowPortrait() const;
    [[nodiscard]] std::optional<qint64> lastUpdateTime() const { return intValue("last_update_time"); }
    [[nodiscard]] std::optional<QString> uniqueId() const { return textValue("unique_id"); }
    [[nodiscard]] std::optional<QString> unionid() const { return textValue("unionid"); }
    [[nodiscard]] std::optional<QString> salt() const { return textValue("salt"); }
    [[nodiscard]] std::optional<QString> vaultPassword() const { return textValue("vault_password"); }
    [[nodiscard]] std::optional<QString> createdAt() const { return textValue("created_at"); }
    [[nodiscard]] std::optional<QString> updatedAt() const { return textValue("updated_at"); }

    void setToken(const QString& token) { setValue(QStringLiteral("token"), token); }
    void setAvatar(const QString& avatar) { setValue(QStringLiteral("avatar"), avatar); }
    void setUsername(const QString& name) { setValue(QStringLiteral("username"), name); }
    void setLastUpdateTime(qint64 seconds) { setValue(QStringLiteral("last_update_time"), seconds); }

    bool operator==(const UserInfo& other) const { return _values == other._values; }

private:
    [[nodiscard]] std::optional<QString> textValue(const char* key) const;
    [[nodiscard]] std::optional<qint64> intValue(const char* key) const;

    QJsonObject _values;
};

}  // namespace vorlen
