#pragma once

#include <QByteArray>
#include <QString>

namespace vorlen {

/// Recognises common image formats by their first bytes (at most 12 are read).
class ImageFormatDetector final {
public:
    /// One of "png", "jpeg", "gif", "webp", "bmp", "tiff" or "unknown".
    [[nodiscard]] static QString detectImageFormat(const QByteArray& bytes);
    /// File extension without dot for a format name (case-insensitive); "png" for anything else.
    [[nodiscard]] static QString getFileExtension(const QString& format);
};

}  // namespace vorlen
