#pragma once

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

/// Reads the picture of an image embed off the UI thread: the local copy when it exists, else
/// the storage's 640-wide rendition of the object key at its signed address.
class PictureLoader final {
public:
    PictureLoader() = delete;

    static constexpr int kRenditionWidth = 640;
    static constexpr int kTimeoutMs = 15000;
    /// The storage's processing instruction of the rendition.
    [[nodiscard]] static QString renditionProcess();

    /// Nothing when neither source gives a readable picture.
    [[nodiscard]] static QCoro::Task<std::optional<QImage>> load(const QString& localPath,
                                                                 const QString& objectKey);
};

}  // namespace vorlen::editor
