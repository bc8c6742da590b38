/*
 * Gives a picture from a readable local file, else from bytes fetched at an address obtained for
 * the object key. The coroutine does the waiting, while reading and decoding run on the thread
 * pool through free functions that share no state. An empty key, a missing address, a network
 * error and an undecodable image all end as an empty optional.
 */
#include "editor/picture_loader.h"

#include "transfer/oss_token_manager.h"
#include "transfer/transfer_file_path.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace vorlen::editor {

namespace {

std::optional<QImage> readable(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

/// Decodes within the pixel bound, judged on the header before a pixel is decoded.
QImage decodeBounded(QIODevice* device) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The size comes from the header, and the product is taken in 64 bits because two int sides
    // can overflow. 8000 by 6000 gives 48 million and is decoded; 10000 by 6000 gives 60 million
    // and returns a null image.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > PictureLoader::kMaxPixels) {
        return {};
    }
    return reader.read();
}

QImage decodeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? decodeBounded(&file) : QImage();
}

QImage decodeBytes(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return decodeBounded(&buffer);
}

QCoro::Task<std::optional<QByteArray>> fetch(const QString& address) {
    const QString url = address;
    auto nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(PictureLoader::kTimeoutMs);
    // Declared after the manager so that it is destroyed first; the manager is the reply's parent
    // and would otherwise delete it too.
    std::unique_ptr<QNetworkReply> reply(nam->get(request));
    co_await reply.get();
    std::optional<QByteArray> out;
    if (reply->error() == QNetworkReply::NoError) {
        out = reply->readAll();
    }
    co_return out;
}

}  // namespace

QString PictureLoader::renditionProcess() {
    return QStringLiteral("image/resize,w_") + QString::number(kRenditionWidth);
}

QString PictureLoader::videoSnapshotProcess() {
    return QStringLiteral("video/snapshot,t_1000,m_fast,ar_auto");
}

QCoro::Task<std::optional<QImage>> PictureLoader::load(const QString& localPath, const QString& objectKey) {
    return load(localPath, objectKey, renditionProcess());
}

QCoro::Task<std::optional<QImage>> PictureLoader::load(const QString& localPath, const QString& objectKey,
                                                       const QString& processing) {
    // These copies are made before the first suspension: the two-argument overload returns the
    // task at once, and its temporary processing string dies while this coroutine may still be
    // waiting.
    const QString local = localPath;
    const QString key = objectKey;
    const std::optional<QString> process = processing;
    // A readable local file settles the result; if it does not decode, the object key is not
    // tried.
    if (TransferFilePath::isReadableLocalFile(local)) {
        QFuture<QImage> reading = QtConcurrent::run(&decodeFile, local);
        const QImage image = co_await reading;
        co_return readable(image);
    }
    if (key.isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<QString> url = co_await OssTokenManager::instance().getOssUrl(key, false, process);
    if (!url || url->isEmpty()) {
        co_return std::nullopt;
    }
    const std::optional<QByteArray> bytes = co_await fetch(*url);
    if (!bytes) {
        co_return std::nullopt;
    }
    const QByteArray data = *bytes;
    QFuture<QImage> decoding = QtConcurrent::run(&decodeBytes, data);
    const QImage image = co_await decoding;
    co_return readable(image);
}

}  // namespace vorlen::editor
