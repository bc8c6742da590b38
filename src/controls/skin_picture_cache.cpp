/*
 * Answers picture requests from memory, loading assets at once and network pictures in the
 * background. An address moves from pending to either the pictures or the failed set, and
 * pictureReady announces a network success, after which a new call to picture returns the image.
 */
#include "controls/skin_picture_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"

namespace vorlen::controls {

QImage SkinPictureCache::picture(const QString& address) {
    if (const auto it = _pictures.constFind(address); it != _pictures.constEnd()) {
        return *it;
    }
    // Failed addresses are never removed from their set, so they are not tried again by this
    // object.
    if (_failed.contains(address) || _pending.contains(address)) {
        return {};
    }
    if (!address.startsWith(QStringLiteral("http://")) && !address.startsWith(QStringLiteral("https://"))) {
        // Other names are the program's own assets: a server's text never names a file elsewhere.
        const QString name = QDir::cleanPath(address);
        const bool inside =
            !name.isEmpty() && QDir::isRelativePath(name) && !name.startsWith(QStringLiteral(".."));
        QImage local =
            inside ? QImage(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/") + name)
                   : QImage();
        if (local.isNull()) {
            // Assets are stored only while there is room; beyond that they are still returned, but
            // read again on each call.
            _failed.insert(address);
        } else if (_pictures.size() < kMaxPictures) {
            _pictures.insert(address, local);
        }
        return local;
    }
    fetch(address);
    return {};
}

void SkinPictureCache::fetch(const QString& address) {
    _pending.insert(address);
    [](QPointer<SkinPictureCache> self, QString url, DioManager* client) -> QCoro::Task<> {
        DioManager& dio = client ? *client : DioManager::getInstance();
        const std::optional<QByteArray> bytes = co_await dio.download(url);
        if (!self) {
            co_return;
        }
        self->_pending.remove(url);
        // A failed download and undecodable bytes both end as a null image.
        const QImage image = bytes ? QImage::fromData(*bytes) : QImage();
        if (image.isNull()) {
            LogUtils::e(QStringLiteral("skin picture failed: ") + url);
            self->_failed.insert(url);
            co_return;
        }
        // A full cache is emptied completely; dropped network pictures are fetched again when next
        // asked for.
        if (self->_pictures.size() >= kMaxPictures) {
            self->_pictures.clear();
        }
        self->_pictures.insert(url, image);
        Q_EMIT self->pictureReady(url);
    }(this, address, _client);
}

}  // namespace vorlen::controls
