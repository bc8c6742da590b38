#pragma once

#include "foundation/result.h"
#include "models/media.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vorlen {
class OssTokenManager;
}

namespace vorlen::controls {

namespace detail {
/// Completes with the first of a measurement and its time limit.
class SizeRace final : public QObject {
    Q_OBJECT
public:
    std::optional<QSize> size;
    bool done = false;
    void finish(std::optional<QSize> value) {
        if (done) {
            return;
        }
        done = true;
        size = value;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

/// Completes with the first of a signing and its time limit.
class SignRace final : public QObject {
    Q_OBJECT
public:
    std::optional<QString> address;
    bool done = false;
    void finish(std::optional<QString> value) {
        if (done) {
            return;
        }
        done = true;
        address = std::move(value);
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};
}  // namespace detail

/// What one media image draws: the attachment and how the storage should scale it.
struct MediaImageRequest {
    Media media;
    /// The storage's resize width, also the decoding width.
    std::optional<int> resizeWidth;
    /// The storage instruction used instead of the resize one (a video's snapshot).
    std::optional<QString> process;
    std::optional<QString> cacheKey;

    /// The cache key given, else the file id, with "_" + resize width when there is one.
    [[nodiscard]] QString effectiveCacheKey() const;
    /// The process text, else "image/resize,w_" + resize width, else none.
    [[nodiscard]] std::optional<QString> instruction() const;
    /// False when the path or the file id is missing: nothing is drawn.
    [[nodiscard]] bool isDrawable() const;
    /// The attachment's own local file when its path names one.
    [[nodiscard]] std::optional<QString> localFile() const;
};

/// Signs and fetches the pictures of media images: signed object addresses with the storage's
/// instruction, the picture decoded at the resize width, kept in memory by cache key.
class MediaImageSource final : public QObject {
    Q_OBJECT

public:
    static constexpr int kSignTimeoutMs = 10000;
    /// Bodies larger than this are refused.
    static constexpr qint64 kMaxBodyBytes = 40ll * 1024 * 1024;
    /// Pictures that declare more pixels than this are refused before decoding: a small crafted
    /// file may declare 20000 × 20000 and take seconds and gigabytes to decode.
    static constexpr qint64 kMaxPixels = 50ll * 1000 * 1000;
    static inline const QString kTooManyPixels = QStringLiteral("the picture has too many pixels");

    /// `tokens`: the window's credentials (the process's when null); `diskFolder`: where pictures
    /// are kept across runs by cache key (none when empty).
    explicit MediaImageSource(OssTokenManager* tokens = nullptr, QObject* parent = nullptr,
                              QString diskFolder = {});
    ~MediaImageSource() override;

    /// The signed address of the attachment's path with the instruction; none after 10 s or
    /// when signing fails. `force` fetches the credentials anew first.
    QCoro::Task<std::optional<QString>> signAddress(MediaImageRequest request, bool force = false);
    /// The picture at `address`, decoded at `decodeWidth` when given; cached under `cacheKey`.
    QCoro::Task<Result<QImage>> fetch(QString address, QString cacheKey, std::optional<int> decodeWidth);
    /// The bytes at `address` as the storage holds them (a copy or a saved file keeps the
    /// original format); nothing is decoded or kept.
    QCoro::Task<Result<QByteArray>> fetchBytes(QString address);
    /// The pixel size of the attachment's picture measured on the storage's 100-wide thumbnail,
    /// scaled to a longer side of 1200; none after `timeoutMs` or on any failure.
    QCoro::Task<std::optional<QSize>> measureRemote(Media media, int timeoutMs = 800);
    /// The cached picture of a key, if any.
    [[nodiscard]] std::optional<QImage> cached(const QString& cacheKey) const;
    /// Decodes a local file at `decodeWidth` when given; a null image when unreadable or past
    /// `kMaxPixels`. Blocks: views use `decodeLocal`.
    [[nodiscard]] static QImage readLocal(const QString& path, std::optional<int> decodeWidth);
    /// As `readLocal`, on the thread pool; the failure says why (`ErrorCode::kTooLarge` past
    /// `kMaxPixels`).
    [[nodiscard]] static QCoro::Task<Result<QImage>> decodeLocal(QString path,
                                                                 std::optional<int> decodeWidth);
    /// Decodes encoded bytes at `decodeWidth` when given, refusing past `kMaxPixels`. Any thread.
    [[nodiscard]] static Result<QImage> decodeBytes(const QByteArray& bytes, std::optional<int> decodeWidth);

    /// Whether storage credentials are held, and whether they have expired (for error records).
    [[nodiscard]] QString credentialsState() const;

private:
    [[nodiscard]] OssTokenManager& tokens() const;
    /// The body at an http(s) address, at most `kMaxBodyBytes`.
    QCoro::Task<Result<QByteArray>> download(QString address);

    [[nodiscard]] QString diskFile(const QString& cacheKey) const;
    /// The measuring behind `measureRemote`: its state is held by value in its own frame, since
    /// it runs on after the time limit has ended the caller.
    static QCoro::Task<> measureInto(QPointer<MediaImageSource> self, std::shared_ptr<detail::SizeRace> race,
                                     Media media);

    OssTokenManager* _tokens = nullptr;
    std::unique_ptr<QNetworkAccessManager> _nam;
    QString _diskFolder;
    // Pictures by cache key; a picture drawn twice at one width is fetched once.
    QCache<QString, QImage> _memory{64 * 1024 * 1024};
};

}  // namespace vorlen::controls
