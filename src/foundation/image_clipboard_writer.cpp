/*
 * Builds one clipboard item from raw image bytes. write() detects the format from the content,
 * attaches the original bytes, a PNG copy or both, and hands the item over as the last step. Call
 * it on the GUI thread: only the conversion runs in the pool, and the coroutine then resumes to
 * use the clipboard.
 */
#include "foundation/image_clipboard_writer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

#include "foundation/image_format_detector.h"

namespace vorlen {

std::optional<QByteArray> ImageClipboardWriter::convertToPng(const QByteArray& bytes) {
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // The content decides the codec, since a bare byte buffer has no file name to go by.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer output(&png);
    output.open(QIODevice::WriteOnly);
    if (!image.save(&output, "PNG")) {
        return std::nullopt;
    }
    return png;
}

QString ImageClipboardWriter::mimeTypeOf(const QString& format) {
    if (format == u"png" || format == u"jpeg" || format == u"gif" || format == u"webp" || format == u"bmp" ||
        format == u"tiff") {
        return QStringLiteral("image/") + format;
    }
    return QString();
}

QCoro::Task<ImageClipboardResult> ImageClipboardWriter::write(QByteArray bytes, QString fileName) {
    const QString format = ImageFormatDetector::detectImageFormat(bytes);
    ImageClipboardResult result;
    result.suggestedFileName = fileName + u'.' + ImageFormatDetector::getFileExtension(format);

    auto mime = std::make_unique<QMimeData>();
    mime->setData(kFileNameMime, result.suggestedFileName.toUtf8());
    const bool keepOwnBytes = format != u"unknown";
    // PNG, JPEG, GIF: own bytes only. WebP: own bytes and PNG. Unknown: PNG only, under the .png
    // name that getFileExtension gives it.
    const bool needsPng = format != u"png" && format != u"jpeg" && format != u"gif";
    if (keepOwnBytes) {
        mime->setData(mimeTypeOf(format), bytes);
    }
    if (needsPng) {
        const std::optional<QByteArray> png =
            co_await QtConcurrent::run(&ImageClipboardWriter::convertToPng, bytes);
        // Nothing has reached the clipboard yet, so its old content survives; suggestedFileName is
        // already set even in this failed result.
        if (!png) {
            result.error = kUndecodableError;
            co_return result;
        }
        mime->setData(QStringLiteral("image/png"), *png);
    }
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        result.error = QStringLiteral("clipboard unavailable");
        co_return result;
    }
    // The clipboard takes ownership, so the pointer must be released and not deleted here.
    clipboard->setMimeData(mime.release());
    result.ok = true;
    co_return result;
}

}  // namespace vorlen
