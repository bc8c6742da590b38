#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// The host's list of files on the clipboard ("readFileFromClipboard"): a list of paths, any
/// other value, or none when the host gave no answer or an error.
class ClipboardFileSource {
public:
    virtual ~ClipboardFileSource() = default;
    [[nodiscard]] virtual QCoro::Task<std::optional<QVariant>> readFileFromClipboard() = 0;
};

/// Turns a Ctrl+V into image files: image files on the clipboard are copied into the image
/// folder, otherwise the clipboard's bitmap is saved there; each new path goes to `onPasted`.
/// A picture past `kMaxPictureBytes` is refused before anything is written; copies and writes
/// run on the thread pool.
class ClipboardImagePaster final {
public:
    /// The largest picture taken, as the pickers take it.
    static constexpr qint64 kMaxPictureBytes = 20LL * 1024 * 1024;
    static inline const QString kTooLarge = QStringLiteral("选择的图片大于20MB，请重新选择");

    static inline const QStringList kImageExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                                     QStringLiteral("png"), QStringLiteral("gif"),
                                                     QStringLiteral("webp")};

    struct Deps {
        ClipboardFileSource* files = nullptr;  // none: only the bitmap is read
        /// A new file path with the extension (no dot) in the image folder.
        std::function<QString(const QString& extension)> newImagePath;
        /// The clipboard's bitmap as encoded bytes; none when it holds no image.
        std::function<std::optional<QByteArray>()> clipboardImage;
        /// Shows why a picture was not taken (`kTooLarge`); none: only logged.
        std::function<void(const QString& message)> refused;
    };

    explicit ClipboardImagePaster(Deps deps) : _deps(std::move(deps)) {}

    /// One paste run; the saved paths, also reported one by one to `onPasted`.
    QCoro::Task<QStringList> paste(std::function<void(const QString&)> onPasted);

    /// The text after the last "." in lower case; empty without one.
    [[nodiscard]] static QString extensionOf(const QString& path);
    /// The clipboard's image as it was put there (PNG, JPEG, GIF, WebP bytes), else its bitmap
    /// encoded as PNG; none without an image.
    [[nodiscard]] static std::optional<QByteArray> systemClipboardImage();
    /// `folder`/<current time in ms>.<extension>, never an existing file.
    [[nodiscard]] static QString timestampedPath(const QString& folder, const QString& extension);

private:
    Deps _deps;
};

}  // namespace vorlen::controls
