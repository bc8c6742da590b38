/*
 * Turns a picture reference of a note into bytes by trying its possible sources in turn.
 * Attachments and embeds share the building blocks: a lookup in the media folder, a direct
 * download, and a download through a signed address. An empty result from one source lets an
 * attachment move on to the next, whereas an embed holding a web address is only downloaded.
 * Network access ends in the free function plainGet, so its limits hold for each download here.
 */
#include "export/pdf_image_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include "export/plain_get.h"
#include "foundation/local_log.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::exporting {
namespace {

bool isWebAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

/// Paths that name no file of ours at all: other schemes ("file:", "data:") and empty ones.
bool refusedPath(const QString& path) {
    if (path.trimmed().isEmpty()) {
        return true;
    }
    const QUrl url(path);
    // A one-letter scheme is let through because a Windows path such as "C:/a.png" parses as
    // scheme "c".
    return !url.scheme().isEmpty() && url.scheme().size() > 1;
}

}  // namespace

QUrl PdfImageLoader::withQuality(const QUrl& url) {
    QUrl out = url;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("x-oss-process"), kQuality);
    out.setQuery(query);
    return out;
}

std::optional<QByteArray> PdfImageLoader::readLocal(const QString& path, const QString& name) const {
    const QString root = _sources.dataFolder;
    if (root.isEmpty() || refusedPath(path)) {
        return std::nullopt;
    }
    auto read = [&](const QString& candidate) -> std::optional<QByteArray> {
        // Only a regular file that really lies inside the media folder, links resolved.
        const QFileInfo info(candidate);
        if (!info.exists() || !info.isFile() || !TransferFilePath::isInside(info.canonicalFilePath(), root)) {
            return std::nullopt;
        }
        QFile file(info.canonicalFilePath());
        // The size is checked before reading, so an oversized file is not loaded into memory.
        if (info.size() > kMaxBytes || !file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    };
    // Paths written with backslashes would otherwise not split at u'/' below, nor resolve as
    // folders on other systems.
    const QString normal = QString(path).replace(u'\\', u'/');
    const QString direct = QFileInfo(normal).isAbsolute() ? normal : QDir(root).filePath(normal);
    // Failing here ends the lookup at once, without the search by name below.
    if (!TransferFilePath::isInside(direct, root)) {
        LogUtils::w(QStringLiteral("图片路径不在数据目录中，已忽略"));
        return std::nullopt;
    }
    if (auto bytes = read(direct)) {
        return bytes;
    }
    // Without a name the last path segment serves: "a/b.png" gives "b.png". The first folder
    // holding a readable file of that name wins.
    QString file = name.isEmpty() ? normal.section(u'/', -1) : name;
    file = TransferFilePath::sanitizeFileName(file);
    if (file.isEmpty()) {
        return std::nullopt;
    }
    for (const char* folder : {"image", "textAndImage"}) {
        if (auto bytes = read(QDir(root).filePath(QLatin1String(folder) + u'/' + file))) {
            return bytes;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> PdfImageLoader::plainGet(QUrl url) {
    // Qualified because the member of the same name would hide the free function. The status is
    // dropped here; callers see only whether there is a body.
    auto getting = exporting::plainGet(_sources.network, std::move(url));
    const PlainGetResult result = co_await getting;
    co_return result.body;
}

QCoro::Task<std::optional<QByteArray>> PdfImageLoader::viaSignedUrl(QString key) {
    // `sign` may be unset, and calling an empty std::function would throw.
    if (!_sources.sign || key.isEmpty()) {
        co_return std::nullopt;
    }
    auto signing = _sources.sign(key);
    const std::optional<QString> signedUrl = co_await signing;
    if (!signedUrl || signedUrl->isEmpty()) {
        LogUtils::w(QStringLiteral("无法获取OSS URL"));
        co_return std::nullopt;
    }
    auto getting = plainGet(QUrl(*signedUrl));
    co_return co_await getting;
}

// The argument is taken by value so that it lives in the coroutine frame; a reference could dangle
// after the first suspension.
QCoro::Task<std::optional<QByteArray>> PdfImageLoader::loadAttachment(Media media) {
    const QString path = media.path.value_or(QString());
    const QString url = media.url.value_or(QString());
    if (!path.isEmpty()) {
        if (auto bytes = readLocal(path, media.name.value_or(QString()))) {
            co_return bytes;
        }
    }
    if (isWebAddress(url)) {
        auto getting = plainGet(withQuality(QUrl(url)));
        if (auto bytes = co_await getting) {
            co_return bytes;
        }
    }
    // The same path now serves as the storage key. Web addresses and other schemes are not keys
    // and are not sent for signing.
    if (!path.isEmpty() && !isWebAddress(path) && !refusedPath(path)) {
        auto signing = viaSignedUrl(path);
        if (auto bytes = co_await signing) {
            co_return bytes;
        }
    }
    LogUtils::w(QStringLiteral("无法加载图片: ") + media.name.value_or(QString()));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> PdfImageLoader::loadEmbed(QJsonObject image) {
    // The first non-empty of the three keys is used; a missing or non-string value reads as empty.
    QString path = image.value("path").toString();
    if (path.isEmpty()) {
        path = image.value("file_path").toString();
    }
    if (path.isEmpty()) {
        path = image.value("local_path").toString();
    }
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    if (isWebAddress(path)) {
        // Fetched as it stands, without the quality parameter attachments get, and with no further
        // source if it fails.
        auto getting = plainGet(QUrl(path));
        co_return co_await getting;
    }
    if (auto bytes = readLocal(path, QString())) {
        co_return bytes;
    }
    // readLocal gives nothing for a refused path too, so it must be sorted out again before
    // signing.
    if (refusedPath(path)) {
        co_return std::nullopt;
    }
    auto signing = viaSignedUrl(path);
    co_return co_await signing;
}

}  // namespace vorlen::exporting
