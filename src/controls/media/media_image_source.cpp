/*
 * Gets the pictures of attachments in two stages: a request is signed into an address, and the
 * address is fetched and decoded. Fetching tries memory first, then the disk folder, then the
 * network, and what a slower stage finds is kept for the faster ones. Decoding in the asynchronous
 * paths runs on the thread pool, while the memory cache is touched only by the source itself after
 * a wait, once it is known to be still there. Signing and measuring are raced against a timer.
 */
#include "controls/media/media_image_source.h"

#include "controls/media/preview_window_sizing.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_file_path.h"

#include <QBuffer>
#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

namespace vorlen::controls {

namespace {

// The cost is in bytes, capped so that a huge picture cannot wrap to a negative number. The cache
// holds 67108864, so a 5000 x 4000 picture at 4 bytes a pixel (80000000) is not kept at all.
int costOf(const QImage& image) {
    return int(std::min<qint64>(image.sizeInBytes(), std::numeric_limits<int>::max()));
}

Result<QImage> decode(QIODevice* device, std::optional<int> decodeWidth) {
    QImageReader reader(device);
    reader.setAutoTransform(true);
    // The declared size comes from the header alone: checked before a pixel is decoded.
    const QSize size = reader.size();
    // Widened before multiplying, since 50000 x 50000 would overflow an int. 8000 x 6000 (48
    // million) passes and 10000 x 6000 (60 million) is refused. A format that declares no size
    // skips this check.
    if (size.isValid() && qint64(size.width()) * size.height() > MediaImageSource::kMaxPixels) {
        return Result<QImage>::failure(ErrorCode::kTooLarge, MediaImageSource::kTooManyPixels);
    }
    // Only ever scales down: 4000 x 3000 at width 400 gives height 3000 * 400 / 4000 = 300. For
    // 4000 x 5 the division gives 0, which is raised to 1. The width is that of the stored picture
    // before its orientation is applied, so a photo stored sideways comes out 300 x 400.
    if (decodeWidth && *decodeWidth > 0 && size.isValid() && size.width() > *decodeWidth) {
        reader.setScaledSize(QSize(*decodeWidth, std::max(1, size.height() * *decodeWidth / size.width())));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return Result<QImage>::failure(ErrorCode::kBadAnswer,
                                       QStringLiteral("the picture cannot be decoded"));
    }
    return Result<QImage>::success(std::move(image));
}

Result<QImage> decodeFile(const QString& path, std::optional<int> decodeWidth) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Result<QImage>::failure(ErrorCode::kFile, QStringLiteral("the picture cannot be read"));
    }
    return decode(&file, decodeWidth);
}

}  // namespace

// For id "a7" and width 300 the key is "a7_300". The process text is not part of it, so requests
// that differ only there need a cacheKey of their own.
QString MediaImageRequest::effectiveCacheKey() const {
    if (cacheKey && !cacheKey->isEmpty()) {
        return *cacheKey;
    }
    const QString id = media.id.value_or(QString());
    return resizeWidth ? id + QLatin1Char('_') + QString::number(*resizeWidth) : id;
}

std::optional<QString> MediaImageRequest::instruction() const {
    if (process && !process->isEmpty()) {
        return process;
    }
    if (resizeWidth) {
        return QStringLiteral("image/resize,w_") + QString::number(*resizeWidth);
    }
    return std::nullopt;
}

bool MediaImageRequest::isDrawable() const {
    return !media.path.value_or(QString()).isEmpty() && !media.id.value_or(QString()).isEmpty();
}

std::optional<QString> MediaImageRequest::localFile() const {
    const QString path = media.path.value_or(QString());
    // A network path is fetched as a stored object, never opened (it would reach another host).
    if (!TransferFilePath::isReadableLocalFile(path)) {
        return std::nullopt;
    }
    return path;
}

MediaImageSource::MediaImageSource(OssTokenManager* tokens, QObject* parent, QString diskFolder)
    : QObject(parent),
      _tokens(tokens),
      _nam(std::make_unique<QNetworkAccessManager>()),
      _diskFolder(std::move(diskFolder)) {}

// An empty result switches the disk copy off for this key, and callers test for that.
QString MediaImageSource::diskFile(const QString& cacheKey) const {
    if (_diskFolder.isEmpty() || cacheKey.isEmpty()) {
        return {};
    }
    // Hashed: a cache key never names a path.
    return _diskFolder + QLatin1Char('/') +
           QString::fromLatin1(
               QCryptographicHash::hash(cacheKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

MediaImageSource::~MediaImageSource() = default;

OssTokenManager& MediaImageSource::tokens() const {
    return _tokens ? *_tokens : OssTokenManager::instance();
}

// The timer and the signing both hold the race by shared pointer, so whichever comes second still
// finds it alive and its result is ignored.
QCoro::Task<std::optional<QString>> MediaImageSource::signAddress(MediaImageRequest request, bool force) {
    auto race = std::make_shared<detail::SignRace>();
    QTimer::singleShot(kSignTimeoutMs, race.get(), [race] { race->finish(std::nullopt); });
    QCoro::connect(tokens().getOssUrl(request.media.path.value_or(QString()), force, request.instruction()),
                   race.get(), [race](const std::optional<QString>& address) { race->finish(address); });
    // The signing may finish before this line. The signal would then be over already, and waiting
    // for it would never end.
    if (!race->done) {
        co_await qCoro(race.get(), &detail::SignRace::finished);
    }
    co_return race->address;
}

QCoro::Task<Result<QByteArray>> MediaImageSource::download(QString address) {
    const QUrl url(address);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        co_return Result<QByteArray>::failure(ErrorCode::kInvalid, QStringLiteral("no picture address"));
    }
    QNetworkRequest request(url);
    // A redirect to another scheme, host or port ends as an error instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(30000);
    QPointer<QNetworkReply> reply = _nam->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Counts the bytes that really arrive, so the limit holds without a declared length. The
        // abort sets an error on the reply, which becomes a failure below.
        if (received > kMaxBodyBytes && reply) {
            reply->abort();
        }
    });
    co_await reply.data();
    // Released through the event loop, because this code may be resumed from one of the reply's
    // own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    const int status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a plain 200 counts: a 206 or 204 fails although the network layer reports no error.
    if (owned->error() != QNetworkReply::NoError || status != 200) {
        co_return Result<QByteArray>::failure(
            ErrorCode::kTransport, QStringLiteral("HTTP %1: %2").arg(status).arg(owned->errorString()));
    }
    co_return Result<QByteArray>::success(owned->readAll());
}

QCoro::Task<Result<QByteArray>> MediaImageSource::fetchBytes(QString address) {
    QCoro::Task<Result<QByteArray>> got = download(std::move(address));
    co_return co_await std::move(got);
}

// The decoding width is not part of the lookup: a key found in memory returns the picture at the
// width it was first decoded at. Callers that want several widths need a key for each.
QCoro::Task<Result<QImage>> MediaImageSource::fetch(QString address, QString cacheKey,
                                                    std::optional<int> decodeWidth) {
    if (const auto hit = cached(cacheKey)) {
        co_return Result<QImage>::success(*hit);
    }
    const QString onDisk = diskFile(cacheKey);
    QPointer<MediaImageSource> self(this);
    if (!onDisk.isEmpty() && QFileInfo(onDisk).isFile()) {
        QCoro::Task<Result<QImage>> reading = decodeLocal(onDisk, decodeWidth);
        const Result<QImage> kept = co_await std::move(reading);
        // The picture is still good for the caller, but the cache went away with the source.
        if (!self) {
            co_return kept;
        }
        // A disk copy that cannot be decoded is no failure: the code falls through to the
        // download, which writes the file anew.
        if (kept.ok()) {
            _memory.insert(cacheKey, new QImage(kept.value()), costOf(kept.value()));
            co_return kept;
        }
    }
    QCoro::Task<Result<QByteArray>> downloading = download(address);
    const Result<QByteArray> got = co_await std::move(downloading);
    if (!got.ok()) {
        co_return Result<QImage>::failure(got.error().code, got.error().message);
    }
    const QByteArray body = got.value();
    QFuture<Result<QImage>> decoding = QtConcurrent::run(&MediaImageSource::decodeBytes, body, decodeWidth);
    const Result<QImage> decoded = co_await decoding;
    // Only a body that decoded is kept, so a broken answer enters neither cache.
    if (!decoded.ok() || !self) {
        co_return decoded;
    }
    const QImage& image = decoded.value();
    _memory.insert(cacheKey, new QImage(image), costOf(image));
    if (!onDisk.isEmpty() && QDir().mkpath(_diskFolder)) {
        // The received bytes are stored, not the scaled picture. QSaveFile replaces the target
        // only on commit, so a short write leaves no partial file, and a failure here does not
        // affect the result.
        QSaveFile file(onDisk);
        if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size()) {
            file.commit();
        }
    }
    co_return Result<QImage>::success(image);
}

// Running out of time ends only the wait. The measuring goes on, and a thumbnail it fetches still
// lands in the cache for the next call.
QCoro::Task<std::optional<QSize>> MediaImageSource::measureRemote(Media media, int timeoutMs) {
    auto race = std::make_shared<detail::SizeRace>();
    QTimer::singleShot(timeoutMs, race.get(), [race] { race->finish(std::nullopt); });
    QCoro::Task<> measuring = measureInto(QPointer<MediaImageSource>(this), race, std::move(media));
    QCoro::connect(std::move(measuring), race.get(), [] {});
    if (!race->done) {
        co_await qCoro(race.get(), &detail::SizeRace::finished);
    }
    co_return race->size;
}

QCoro::Task<> MediaImageSource::measureInto(QPointer<MediaImageSource> self,
                                            std::shared_ptr<detail::SizeRace> race, Media media) {
    MediaImageRequest request;
    request.media = std::move(media);
    request.resizeWidth = 100;
    // A key of its own keeps the thumbnail apart from a normal request at width 100, whose key
    // would end in "_100".
    request.cacheKey = request.media.id.value_or(QString()) + QStringLiteral("_measure_100");
    if (!self) {
        co_return;
    }
    QCoro::Task<std::optional<QString>> signing = self->signAddress(request);
    const std::optional<QString> address = co_await std::move(signing);
    // When the time limit has already passed the fetch is skipped, and finishing a second time
    // changes nothing.
    if (!self || !address || race->done) {
        race->finish(std::nullopt);
        co_return;
    }
    QCoro::Task<Result<QImage>> fetching = self->fetch(*address, request.effectiveCacheKey(), std::nullopt);
    const Result<QImage> picture = co_await std::move(fetching);
    if (!picture.ok()) {
        race->finish(std::nullopt);
        co_return;
    }
    // The thumbnail gives only the proportions: 100 x 75 becomes 1200 x 900, not the true pixel
    // size.
    const auto estimated = estimateImageSizeFromAspect(QSizeF(picture.value().size()));
    race->finish(estimated ? std::optional<QSize>(estimated->toSize()) : std::nullopt);
}

// Returns a copy, since a later insert may evict the cached object. The lookup also marks the
// picture as recently used.
std::optional<QImage> MediaImageSource::cached(const QString& cacheKey) const {
    if (const QImage* hit = _memory.object(cacheKey)) {
        return *hit;
    }
    return std::nullopt;
}

QImage MediaImageSource::readLocal(const QString& path, std::optional<int> decodeWidth) {
    Result<QImage> image = decodeFile(path, decodeWidth);
    return image.ok() ? image.value() : QImage();
}

QCoro::Task<Result<QImage>> MediaImageSource::decodeLocal(QString path, std::optional<int> decodeWidth) {
    // The path and width are copied into the job, which needs no source object and so can outlast
    // one.
    QFuture<Result<QImage>> decoding = QtConcurrent::run(&decodeFile, path, decodeWidth);
    co_return co_await decoding;
}

Result<QImage> MediaImageSource::decodeBytes(const QByteArray& bytes, std::optional<int> decodeWidth) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, decodeWidth);
}

QString MediaImageSource::credentialsState() const {
    const OssTokenManager& t = tokens();
    const std::optional<bool> expired = t.credentialsExpired();
    // An unknown expiry leaves the last value blank, so without credentials the text may end in
    // "hasStsModel:false,isStsModelExpired:".
    return QStringLiteral("\nhasStsModel:") +
           (t.hasCredentials() ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(",isStsModelExpired:") +
           (expired ? (*expired ? QStringLiteral("true") : QStringLiteral("false")) : QString());
}

}  // namespace vorlen::controls
