/*
 * Names an image format from its leading bytes and maps that name to a file extension. The tested
 * marks start with different bytes, so at most one format can match and the order of the tests
 * does not matter.
 */
#include "foundation/image_format_detector.h"

#include <initializer_list>

namespace vorlen {
namespace {

bool startsWith(const QByteArray& bytes, int offset, std::initializer_list<unsigned char> magic) {
    if (bytes.size() < offset + static_cast<int>(magic.size())) {
        return false;
    }
    int i = offset;
    for (unsigned char b : magic) {
        // Both sides are compared as unsigned, because a plain char may be negative for bytes from
        // 0x80 up.
        if (static_cast<unsigned char>(bytes.at(i++)) != b) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString ImageFormatDetector::detectImageFormat(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    if (n < 4) {
        return QStringLiteral("unknown");
    }
    // Four bytes are compared but eight must exist: a cut-off 5-byte input is "unknown".
    if (n >= 8 && startsWith(bytes, 0, {0x89, 0x50, 0x4E, 0x47})) {
        return QStringLiteral("png");
    }
    if (startsWith(bytes, 0, {0xFF, 0xD8, 0xFF})) {
        return QStringLiteral("jpeg");
    }
    if (n >= 6 && startsWith(bytes, 0, {0x47, 0x49, 0x46, 0x38})) {
        return QStringLiteral("gif");
    }
    // Bytes 4 to 7 lie between the two marks and are not looked at.
    if (n >= 12 && startsWith(bytes, 0, {0x52, 0x49, 0x46, 0x46}) &&
        startsWith(bytes, 8, {0x57, 0x45, 0x42, 0x50})) {
        return QStringLiteral("webp");
    }
    if (startsWith(bytes, 0, {0x42, 0x4D})) {
        return QStringLiteral("bmp");
    }
    if (startsWith(bytes, 0, {0x49, 0x49, 0x2A, 0x00}) || startsWith(bytes, 0, {0x4D, 0x4D, 0x00, 0x2A})) {
        return QStringLiteral("tiff");
    }
    return QStringLiteral("unknown");
}

QString ImageFormatDetector::getFileExtension(const QString& format) {
    const QString f = format.toLower();
    if (f == u"jpeg" || f == u"jpg") {
        return QStringLiteral("jpg");
    }
    if (f == u"gif" || f == u"webp" || f == u"bmp" || f == u"tiff") {
        return f;
    }
    // "unknown" ends here too, which suits the PNG copy that the clipboard writer makes of such
    // images.
    return QStringLiteral("png");
}

}  // namespace vorlen
