#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

class DioManager;
class OssTokenManager;

/// The image cache key of an avatar: Base64 of the user's numeric id followed by the avatar's
/// object key, so a newly signed URL of the same avatar hits the cache and a new avatar does not.
[[nodiscard]] QString avatarCacheKey(qint64 userId, const QString& objectKey);

/// The signed-in user's avatar for the rail and the user pop-up: the object key from the user
/// record, its signed URL, and the image, kept by its cache key for the process.
class UserAvatar final : public QObject {
    Q_OBJECT
public:
    struct Deps {
        OssTokenManager* oss = nullptr;  // the window's when null
        DioManager* client = nullptr;    // the shared client when null
        /// The user's numeric id and avatar key; the current user's when empty.
        std::function<std::pair<qint64, QString>()> currentUser;
    };
    explicit UserAvatar(Deps deps, QObject* parent = nullptr);

    /// The current user's avatar: key, signed URL (empty when signing gave nothing), image (null
    /// when it could not be loaded). `resign` drops the signed URL and signs again.
    struct Loaded {
        QString objectKey;
        QString url;
        QString cacheKey;
        QImage image;
    };
    QCoro::Task<Loaded> load(bool resign = false);

private:
    Deps _deps;
    static QHash<QString, QImage>& cache();
};

}  // namespace vorlen
