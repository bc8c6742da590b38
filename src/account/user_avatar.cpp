/*
 * Resolves the user's avatar in steps: object key, signed address, then image. load() fills its
 * result as far as it gets and returns it early when a step yields nothing, so callers must check
 * each field. Decoded images are shared by all instances through one static cache.
 */
#include "account/user_avatar.h"

#include <QPointer>

#include "account/user_info_manager.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "transfer/oss_token_manager.h"

namespace vorlen {

// The id and key are joined before encoding: id 7 with key "a.png" gives "7a.png", stored as
// "N2EucG5n".
QString avatarCacheKey(qint64 userId, const QString& objectKey) {
    return QString::fromLatin1((QString::number(userId) + objectKey).toUtf8().toBase64());
}

UserAvatar::UserAvatar(Deps deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {}

QHash<QString, QImage>& UserAvatar::cache() {
    static QHash<QString, QImage> images;
    return images;
}

QCoro::Task<UserAvatar::Loaded> UserAvatar::load(bool resign) {
    QPointer<UserAvatar> self(this);
    std::pair<qint64, QString> user;
    if (_deps.currentUser) {
        user = _deps.currentUser();
    } else {
        UserInfoManager& users = UserInfoManager::instance();
        const std::optional<UserInfo> info = users.getUserInfo();
        user = {users.getId(), info ? info->avatar().value_or(QString()) : QString()};
    }
    Loaded out;
    out.objectKey = user.second;
    out.cacheKey = avatarCacheKey(user.first, user.second);
    if (out.objectKey.isEmpty()) {
        co_return out;
    }
    OssTokenManager& oss = _deps.oss ? *_deps.oss : OssTokenManager::instance();
    const std::optional<QString> url = co_await oss.getOssUrl(out.objectKey, resign);
    // The object may be deleted during a co_await, so members are off limits then; the result
    // lives in the coroutine itself and can still be returned.
    if (!self) {
        co_return out;
    }
    out.url = url.value_or(QString());
    // Checked only after signing, because the caller wants the address even when the image is
    // cached. A resign skips the cached image and downloads it again.
    if (!resign && cache().contains(out.cacheKey)) {
        out.image = cache().value(out.cacheKey);
        co_return out;
    }
    if (out.url.isEmpty()) {
        co_return out;
    }
    DioManager& client = _deps.client ? *_deps.client : DioManager::getInstance();
    const std::optional<QByteArray> bytes = co_await client.download(out.url);
    if (!self) {
        co_return out;
    }
    QImage image;
    // A failed download and undecodable bytes end alike: nothing is cached, so the next load tries
    // again.
    if (bytes && image.loadFromData(*bytes)) {
        cache().insert(out.cacheKey, image);
        out.image = image;
    } else {
        LogUtils::w(QStringLiteral("avatar image could not be loaded"));
    }
    co_return out;
}

}  // namespace vorlen
