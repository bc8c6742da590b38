/*
 * Finds a picture on the clipboard and returns a file path for it. Copied files come first and are
 * returned without being copied; otherwise the bitmap bytes are polled, named after their leading
 * bytes and written into the given folder.
 */
#include "long_note/clipboard_image_file.h"

#include <QFile>
#include <QVariant>

#include <qcoro/qcorotimer.h>

#include "controls/clipboard_image_paster.h"
#include "foundation/local_log.h"

namespace vorlen::long_note {

namespace {

QString formatOf(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8")) {
        return QStringLiteral("jpg");
    }
    if (bytes.startsWith("GIF8")) {
        return QStringLiteral("gif");
    }
    // RIFF is a container shared with other formats such as WAV; bytes 8 to 11 tell what it holds.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        return QStringLiteral("webp");
    }
    if (bytes.startsWith("BM")) {
        return QStringLiteral("bmp");
    }
    if (bytes.startsWith("II*") || bytes.startsWith("MM\0*")) {
        return QStringLiteral("tiff");
    }
    // Whatever matches no signature above, PNG itself included, is named png.
    return QStringLiteral("png");
}

}  // namespace

// Taken by value so that the settings live in the coroutine frame across its suspensions.
QCoro::Task<std::optional<QString>> readClipboardImageFile(ClipboardImageSources sources) {
    if (sources.files) {
        const std::optional<QVariant> answer = co_await sources.files->readFileFromClipboard();
        for (const QVariant& item : answer ? answer->toList() : QVariantList()) {
            const QString path = item.toString();
            if (!path.isEmpty() && controls::ClipboardImagePaster::kImageExtensions.contains(
                                       controls::ClipboardImagePaster::extensionOf(path).toLower())) {
                co_return path;
            }
        }
    }
    std::optional<QByteArray> bytes;
    for (int attempt = 0; attempt < sources.attempts && sources.bitmap; ++attempt) {
        // The wait falls between attempts only: three attempts 80 ms apart sleep 160 ms in total.
        if (attempt > 0) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(sources.retryDelayMs));
        }
        bytes = sources.bitmap();
        if (bytes && !bytes->isEmpty()) {
            break;
        }
        LogUtils::w(QStringLiteral("读取剪贴板图片失败: no image"));
        // An empty array counts as a miss; kept after the last attempt, it would pass the check
        // below.
        bytes.reset();
    }
    if (!bytes) {
        co_return std::nullopt;
    }
    const QString extension = formatOf(*bytes);
    LogUtils::i(QStringLiteral("检测到图片格式: %1, 扩展名: %1").arg(extension));
    const QString path = controls::ClipboardImagePaster::timestampedPath(sources.folder, extension);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size()) {
        LogUtils::e(QStringLiteral("剪贴板图片写入失败"));
        co_return std::nullopt;
    }
    co_return path;
}

}  // namespace vorlen::long_note
