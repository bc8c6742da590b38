#pragma once

#include "account/user_info.h"
#include "models/current_user_provider.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vorlen {

class KeyValueStore;

/// The window's signed-in user: loads the record from the key-value store on first use, caches
/// it, saves and clears it. Token, salt and vault password are kept only in protected storage.
class UserInfoManager : public QObject, public CurrentUserProvider {
    Q_OBJECT

public:
    /// `store` null means the process's store (AppStorageUtil).
    explicit UserInfoManager(KeyValueStore* store = nullptr, QObject* parent = nullptr);
    ~UserInfoManager() override;

    /// The window's instance, created on first use and installed as the models' and the note
    /// store's current user.
    [[nodiscard]] static UserInfoManager& instance();
    /// Replaces the window's instance (tests); nullptr goes back to the default one.
    static void setInstance(UserInfoManager* manager);
    /// The window's instance when one exists; never creates (nor installs) one.
    [[nodiscard]] static UserInfoManager* existing();

    /// Loads the stored record into the cache.
    void init();
    [[nodiscard]] std::optional<UserInfo> getUserInfo();
    [[nodiscard]] qint64 getId();
    [[nodiscard]] QString getUserId();
    [[nodiscard]] QString getNameSpace();
    [[nodiscard]] QString getToken();
    [[nodiscard]] QString getUserName();
    [[nodiscard]] qint64 getlastUpdataTime();
    [[nodiscard]] QString getRegisterTime();
    /// Makes `info` current and stores it; a record without a token keeps the current token.
    void saveUserInfo(UserInfo info);
    /// Forgets the record and removes "user", "authToken" and the protected secrets.
    void clear();

    // CurrentUserProvider
    [[nodiscard]] QString userId() const override;
    [[nodiscard]] QString nameSpace() const override;
    [[nodiscard]] QString storedUserId() const override;

    /// The protected-storage entry that holds the secret member `key`.
    [[nodiscard]] static QString secretEntry(const QString& key);

protected:
    [[nodiscard]] KeyValueStore& store() const;

private:
    [[nodiscard]] std::optional<UserInfo> load();
    void migrateLegacy(const QJsonObject& stored, const UserInfo& info);
    void writeSecrets(const UserInfo& info);

    KeyValueStore* _store = nullptr;
    std::optional<UserInfo> _cached;
};

}  // namespace vorlen
