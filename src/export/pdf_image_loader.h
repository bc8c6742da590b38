#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/media.h"

class QNetworkAccessManager;

namespace vorlen::exporting {

/// Where the pictures of an exported note come from.
struct PdfImageSources {
    /// The signed-in user's media folder; local paths never leave it.
    QString dataFolder;
    /// A signed storage address of an object key, or nothing.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> sign;
    QNetworkAccessManager* network = nullptr;
};

/// Finds the bytes of a note's pictures: a regular file in the media folder (by its path, then
/// by its name in "image" and "textAndImage"), the attachment's address with a quality
/// rendition, or a signed address of its stored path. Downloads are plain GETs of http(s) only,
/// status 200, at most kMaxBytes.
class PdfImageLoader final {
public:
    static constexpr qint64 kMaxBytes = 40LL * 1024 * 1024;  // as kMaxPlainGetBytes
    static inline const QString kQuality = QStringLiteral("image/quality,q_90");

    explicit PdfImageLoader(PdfImageSources sources) : _sources(std::move(sources)) {}
    void setDataFolder(const QString& folder) { _sources.dataFolder = folder; }

    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> loadAttachment(Media media);
    /// The value of a "styled-image" embed (or a map with "path", "file_path", "local_path").
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> loadEmbed(QJsonObject image);
    /// A regular file inside the media folder, or nothing.
    [[nodiscard]] std::optional<QByteArray> readLocal(const QString& path, const QString& name) const;
    /// A plain GET without the API's headers: the body of a 200 answer of at most kMaxBytes.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> plainGet(QUrl url);

    /// "…?x-oss-process=image/quality,q_90", added to any query the address already has.
    [[nodiscard]] static QUrl withQuality(const QUrl& url);

private:
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> viaSignedUrl(QString key);

    PdfImageSources _sources;
};

}  // namespace vorlen::exporting
