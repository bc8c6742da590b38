/*
 * Saves pasted pictures as files and returns the paths it wrote. paste first asks the host for
 * copied files and copies those that qualify; without a file list it takes image bytes from the
 * clipboard and writes them under an extension detected from their content. Disk work runs on the
 * thread pool through copyWhole and writeWhole, while paste waits as a coroutine. A picture that
 * is refused or fails is left out of the result.
 */
#include "controls/clipboard_image_paster.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "foundation/image_format_detector.h"
#include "foundation/local_log.h"
#include "platform/regular_file.h"

namespace vorlen::controls {
namespace {

const QString kFailure = QStringLiteral("复制图片chuáng图片失败 ");

/// Copies `source` to `target`, removing a partial copy when it fails. Runs on the thread pool.
/// Only a regular file with bytes in it is a picture: a link to a device, a pipe (whose open
/// would wait for a writer for ever) or an empty file is refused, judged on the opened file.
bool copyWhole(const QString& source, const QString& target) {
    QFile in;
    if (!platform::openRegularFileForReading(source, in) || in.size() <= 0 ||
        in.size() > ClipboardImagePaster::kMaxPictureBytes) {
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Read in pieces of 1 MiB, so a large picture is not held in memory whole. The total is
    // counted again because the file can grow after its size was checked.
    QByteArray chunk;
    qint64 total = 0;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        total += chunk.size();
        if (total > ClipboardImagePaster::kMaxPictureBytes || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // An empty read means either the end or an error, so the error state tells them apart.
    if (in.error() != QFileDevice::NoError || total == 0) {
        out.cancelWriting();
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed copy leaves
    // no partial target.
    return out.commit();
}

// The checks run in order and stop at the first failure; without the commit QSaveFile discards
// what was written.
bool writeWhole(const QString& target, const QByteArray& bytes) {
    QSaveFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

void refuse(const ClipboardImagePaster::Deps& deps, qint64 bytes) {
    LogUtils::w(kFailure + QStringLiteral("picture of %1 bytes refused").arg(bytes));
    if (deps.refused) {
        deps.refused(ClipboardImagePaster::kTooLarge);
    }
}

}  // namespace

// Gives the lower-case extension without its dot: "a/B.PNG" gives "png". "dir.v2/file" gives an
// empty string, because the text after its last dot holds a slash.
QString ClipboardImagePaster::extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {};
    }
    const QString ext = path.mid(dot + 1).toLower();
    // A dot inside a folder name is no extension.
    return ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('\\')) ? QString() : ext;
}

QString ClipboardImagePaster::timestampedPath(const QString& folder, const QString& extension) {
    QDir().mkpath(folder);
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    QString path;
    // Counts up from the current time until a name is free: if 1000.png and 1001.png exist at time
    // 1000, the result is 1002.png.
    do {
        path = QDir(folder).filePath(QStringLiteral("%1.%2").arg(ms++).arg(extension));
    } while (QFileInfo::exists(path));
    return path;
}

std::optional<QByteArray> ClipboardImagePaster::systemClipboardImage() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) {
        return std::nullopt;
    }
    // Encoded bytes are preferred and returned untouched, first match in this order, which keeps a
    // GIF's animation, for example. Only without them is the decoded image encoded anew as PNG.
    for (const char* type : {"image/png", "image/jpeg", "image/gif", "image/webp"}) {
        const QByteArray bytes = mime->data(QString::fromLatin1(type));
        if (!bytes.isEmpty()) {
            return bytes;
        }
    }
    if (!mime->hasImage()) {
        return std::nullopt;
    }
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// `onPasted` is taken by value, so it lives in the coroutine's frame across the waits. It is
// called after each saved picture, before the next one is begun.
QCoro::Task<QStringList> ClipboardImagePaster::paste(std::function<void(const QString&)> onPasted) {
    const Deps deps = _deps;  // the paster may go while the host answers
    QStringList saved;
    if (!deps.newImagePath) {
        LogUtils::e(kFailure + QStringLiteral("no image folder"));
        co_return saved;
    }
    std::optional<QVariant> answer;
    if (deps.files) {
        answer = co_await deps.files->readFileFromClipboard();
    }
    // The host answers a list of paths, as a variant list or a string list.
    const int listType = answer ? answer->metaType().id() : QMetaType::UnknownType;
    const QVariantList files = listType == QMetaType::QVariantList || listType == QMetaType::QStringList
                                   ? answer->toList()
                                   : QVariantList();
    // A list with entries settles the paste even if none of them is a usable picture; the
    // clipboard's image data is then not looked at. An answer of another type counts as an empty
    // list.
    if (!files.isEmpty()) {
        for (const QVariant& entry : files) {
            if (entry.metaType().id() != QMetaType::QString) {
                continue;
            }
            const QString source = entry.toString();
            const QString ext = extensionOf(source);
            if (!kImageExtensions.contains(ext)) {
                continue;
            }
            // Checked before a byte is copied: a huge file would only be refused later. Only a
            // regular file (links followed) can be a picture.
            const QFileInfo info(source);
            if (!info.isFile()) {
                LogUtils::w(kFailure + QStringLiteral("not a regular file"));
                continue;
            }
            const qint64 size = info.size();
            if (size > kMaxPictureBytes) {
                refuse(deps, size);
                continue;
            }
            const QString target = deps.newImagePath(ext);
            // The task gets its own copies of both paths. Waiting for it before the next entry
            // keeps the saved paths in the host's order.
            QFuture<bool> copying = QtConcurrent::run(&copyWhole, source, target);
            if (!co_await copying) {
                LogUtils::e(kFailure + QStringLiteral("copy failed"));
                continue;
            }
            saved.append(target);
            if (onPasted) {
                onPasted(target);
            }
        }
        co_return saved;
    }
    // A missing callback, no value and empty bytes all end the paste with an empty result.
    const std::optional<QByteArray> bytes = deps.clipboardImage ? deps.clipboardImage() : std::nullopt;
    if (!bytes || bytes->isEmpty()) {
        co_return saved;
    }
    const QString format = ImageFormatDetector::detectImageFormat(*bytes);
    const QString ext = ImageFormatDetector::getFileExtension(format);
    LogUtils::i(QStringLiteral("检测到图片格式: %1, 扩展名: %2").arg(format, ext));
    // The limit itself is still accepted; only a larger picture is refused, before a target path
    // is asked for.
    if (bytes->size() > kMaxPictureBytes) {
        refuse(deps, bytes->size());
        co_return saved;
    }
    const QString target = deps.newImagePath(ext);
    QFuture<bool> writing = QtConcurrent::run(&writeWhole, target, *bytes);
    if (!co_await writing) {
        LogUtils::e(kFailure + QStringLiteral("write failed"));
        co_return saved;
    }
    saved.append(target);
    if (onPasted) {
        onPasted(target);
    }
    co_return saved;
}

}  // namespace vorlen::controls
