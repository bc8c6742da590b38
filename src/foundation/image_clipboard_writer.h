#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QMimeData;

namespace vorlen {

/// Outcome of a clipboard write: on success the suggested file name, else the error text.
struct ImageClipboardResult {
    bool ok = false;
    QString suggestedFileName;
    QString error;
};

/// Puts image bytes of any common format on the system clipboard: PNG, JPEG and GIF as they
/// are; WebP, BMP and TIFF as they are plus a PNG copy; anything else only as a PNG copy.
/// Decoding and PNG encoding run on the thread pool. Undecodable data fails with
/// "无法识别图片格式" and leaves the clipboard as it was.
class ImageClipboardWriter final {
public:
    static inline const QString kUndecodableError = QStringLiteral("无法识别图片格式");
    /// MIME type under which the suggested file name travels with the item.
    static inline const QString kFileNameMime = QStringLiteral("application/x-vorlen-file-name");

    /// `fileName` is without extension; the detected format's extension is appended.
    [[nodiscard]] static QCoro::Task<ImageClipboardResult> write(QByteArray bytes, QString fileName);

    /// Decodes `bytes` with the image codecs and encodes them as PNG; nothing when undecodable.
    /// Thread-safe (no GUI objects), for the thread pool.
    [[nodiscard]] static std::optional<QByteArray> convertToPng(const QByteArray& bytes);

    /// MIME type of a detected format name ("image/png" for "png", …); empty for "unknown".
    [[nodiscard]] static QString mimeTypeOf(const QString& format);
};

}  // namespace vorlen
