/*
 * Downloads the bytes of an address through the given client, decodes them into an image and turns
 * a missing, empty or undecodable body into nullopt.
 */
#include "foundation/http/remote_image_loader.h"

#include "foundation/http/dio_manager.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace vorlen {

QCoro::Task<std::optional<QImage>> RemoteImageLoader::load(DioManager& client, const QString& url) {
    // Named locals: GCC 12 mishandles temporaries inside co_await.
    const QString address = url;
    const ProgressCallback progress;
    const std::optional<QByteArray> bytes = co_await client.download(address, progress);
    if (!bytes || bytes->isEmpty()) {
        co_return std::nullopt;
    }
    const QByteArray data = *bytes;
    // The lambda holds its own QByteArray, so the pool thread does not depend on this frame's
    // locals.
    QFuture<QImage> decoding = QtConcurrent::run([data] { return QImage::fromData(data); });
    const QImage image = co_await decoding;
    if (image.isNull()) {
        co_return std::nullopt;
    }
    co_return image;
}

}  // namespace vorlen
