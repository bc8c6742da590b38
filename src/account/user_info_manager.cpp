/*
 * Holds the signed-in user as one cached record backed by the key-value store, where it is split
 * into a "user" JSON text and one protected entry per secret member. Readers go through
 * getUserInfo(), which fills the cache from load(); saveUserInfo() and clear() change cache and
 * store together. The static pointer behind installed() decides which manager the models, the note
 * store and the API client see, so a change to it is followed by installSeams(). The two adapter
 * classes look the manager up on each call and keep no pointer to it.
 */
#include "account/user_info_manager.h"

#include "account/sign_out.h"
#include "db/db_current_user.h"
#include "foundation/app_storage_util.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/user_session.h"

#include <QJsonDocument>
#include <QPointer>

namespace vorlen {

namespace {

const QString kUserKey = QStringLiteral("user");
const QString kAuthTokenKey = QStringLiteral("authToken");

UserInfoManager*& installed() {
    static UserInfoManager* m = nullptr;
    return m;
}

// The note store asks for the user through its own seam; it always follows the window's manager.
class DbUserSource final : public db::DbCurrentUser {
public:
    [[nodiscard]] QString userId() const override { return UserInfoManager::instance().getUserId(); }
    [[nodiscard]] qint64 numericId() const override { return UserInfoManager::instance().getId(); }
};

// The API client's view of the user: the token, the record without its secrets, the sign-out.
class SessionSource final : public UserSession {
public:
    [[nodiscard]] QString token() const override { return UserInfoManager::instance().getToken(); }
    [[nodiscard]] std::optional<QJsonObject> userInfo() const override {
        const auto info = UserInfoManager::instance().getUserInfo();
        return info ? std::optional<QJsonObject>(info->toJsonWithoutSecrets()) : std::nullopt;
    }
    QCoro::Task<> exitLogin() override {
        // Without a current SignOut the call completes and changes nothing.
        if (SignOut* s = SignOut::current()) {
            co_await s->exitLogin();
        }
    }
};

// Registers the three views of the user together or, with null, withdraws them together.
// CurrentUserProvider receives the manager's own address, so it has to be withdrawn before that
// manager is gone; the other two go through instance().
void installSeams(UserInfoManager* m) {
    static SessionSource session;
    CurrentUserProvider::setInstance(m);
    UserSession::setInstance(m ? &session : nullptr);
    db::DbCurrentUser::install(m ? std::make_shared<DbUserSource>() : nullptr);
}

}  // namespace

UserInfoManager::UserInfoManager(KeyValueStore* store, QObject* parent) : QObject(parent), _store(store) {}

UserInfoManager::~UserInfoManager() {
    // A manager that was never installed, or was replaced through setInstance(), must leave the
    // current one and its seams alone.
    if (installed() == this) {
        installed() = nullptr;
        installSeams(nullptr);
    }
}

UserInfoManager& UserInfoManager::instance() {
    if (!installed()) {
        installed() = new UserInfoManager();  // lives as long as the window process
        installSeams(installed());
    }
    return *installed();
}

UserInfoManager* UserInfoManager::existing() {
    return installed();
}

void UserInfoManager::setInstance(UserInfoManager* manager) {
    installed() = manager;
    installSeams(manager);
}

KeyValueStore& UserInfoManager::store() const {
    return _store ? *_store : AppStorageUtil::store();
}

// "token" becomes "user_secret_token". Loading, writing and clearing all build the name here, so a
// new prefix would strand the entries already stored.
QString UserInfoManager::secretEntry(const QString& key) {
    return QStringLiteral("user_secret_") + key;
}

void UserInfoManager::init() {
    (void)getUserInfo();
}

std::optional<UserInfo> UserInfoManager::getUserInfo() {
    // An empty result is not remembered: while no readable user is stored, each call reads the
    // store again.
    if (!_cached) {
        _cached = load();
    }
    return _cached;
}

std::optional<UserInfo> UserInfoManager::load() {
    const QString text = store().getString(kUserKey);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        LogUtils::e(QStringLiteral("UserInfoManager: the stored user is not a JSON object"));
        return std::nullopt;
    }
    auto read = UserInfo::fromJson(doc.object());
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("UserInfoManager: the stored user cannot be read: ") + read.error().key);
        return std::nullopt;
    }
    UserInfo info = std::move(read).value();
    bool legacy = false;
    // A secret still inside "user" takes precedence over its protected entry and triggers the
    // migration. The others must be fetched into info first, because writeSecrets() removes the
    // entry of a secret that info lacks: with only "token" in the text, the protected salt is read
    // here and so survives.
    for (const QString& key : UserInfo::secretKeys()) {
        if (doc.object().contains(key)) {
            legacy = true;
            continue;
        }
        const QJsonValue secret = store().get(secretEntry(key));
        if (secret.isString()) {
            info.setValue(key, secret);
        }
    }
    if (legacy) {
        migrateLegacy(doc.object(), info);
    }
    return info;
}

// An earlier form kept the secrets inside "user": move them out at once.
void UserInfoManager::migrateLegacy(const QJsonObject& stored, const UserInfo& info) {
    Q_UNUSED(stored);
    // The protected entries are written before "user" is rewritten without the secrets, so at no
    // step are they missing from both places.
    writeSecrets(info);
    store().put(kUserKey,
                QString::fromUtf8(QJsonDocument(info.toJsonWithoutSecrets()).toJson(QJsonDocument::Compact)));
    store().remove(kAuthTokenKey);
    store().flush();
}

void UserInfoManager::writeSecrets(const UserInfo& info) {
    const QJsonObject full = info.toJson();
    for (const QString& key : UserInfo::secretKeys()) {
        const QJsonValue v = full.value(key);
        if (v.isString()) {
            store().putSecret(secretEntry(key), v);
        } else {
            // Removing the entry keeps a secret of an earlier record from being joined to this one
            // at the next load().
            store().remove(secretEntry(key));
        }
    }
}

// 0 means either no user or a record without a number; callers cannot tell the two apart.
qint64 UserInfoManager::getId() {
    const auto info = getUserInfo();
    return info ? info->userIdNumber().value_or(0) : 0;
}

QString UserInfoManager::getUserId() {
    const auto info = getUserInfo();
    return info ? info->userId().value_or(QString()) : QString();
}

QString UserInfoManager::getNameSpace() {
    const auto info = getUserInfo();
    return info ? info->nameSpace().value_or(QString()) : QString();
}

QString UserInfoManager::getToken() {
    const auto info = getUserInfo();
    return info ? info->token().value_or(QString()) : QString();
}

QString UserInfoManager::getUserName() {
    const auto info = getUserInfo();
    return info ? info->username().value_or(QString()) : QString();
}

qint64 UserInfoManager::getlastUpdataTime() {
    const auto info = getUserInfo();
    return info ? info->lastUpdateTime().value_or(0) : 0;
}

QString UserInfoManager::getRegisterTime() {
    const auto info = getUserInfo();
    return info ? info->registerTime().value_or(QString()) : QString();
}

void UserInfoManager::saveUserInfo(UserInfo info) {
    // Only the token is carried over; a salt or vault password missing from info loses its entry
    // in writeSecrets(). The lookup must come before _cached is assigned, or getToken() would read
    // the new record. With no current token either, an empty text becomes null and the token's
    // entry is removed.
    if (info.token().value_or(QString()).isEmpty()) {
        const QString current = getToken();
        info.setValue(QStringLiteral("token"), current.isEmpty() ? QJsonValue() : QJsonValue(current));
    }
    _cached = info;
    writeSecrets(info);
    store().put(kUserKey,
                QString::fromUtf8(QJsonDocument(info.toJsonWithoutSecrets()).toJson(QJsonDocument::Compact)));
}

void UserInfoManager::clear() {
    _cached.reset();
    store().remove(kUserKey);
    store().remove(kAuthTokenKey);
    for (const QString& key : UserInfo::secretKeys()) {
        store().remove(secretEntry(key));
    }
}

// The provider's method is const, but the getter may fill the cache on first use, hence the cast.
QString UserInfoManager::userId() const {
    return const_cast<UserInfoManager*>(this)->getUserId();
}

QString UserInfoManager::nameSpace() const {
    return const_cast<UserInfoManager*>(this)->getNameSpace();
}

// Reads an entry of its own, not the cached record, so it can differ from userId() and needs no
// readable "user".
QString UserInfoManager::storedUserId() const {
    return store().getString(QStringLiteral("userId"));
}

}  // namespace vorlen
