#pragma once

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

/// Reads the picture of a media embed off the UI thread: the local copy when it exists, else
/// the storage's rendition of the object key at its signed address (640 wide unless the caller
/// asks for another processing, such as a video's frame). A network path is never opened: it is
/// fetched by its object key like any picture not on this disk.
class PictureLoader final {
public:
    PictureLoader() = delete;

    static constexpr int kRenditionWidth = 640;
    static constexpr int kTimeoutMs = 15000;
    /// A picture declaring more pixels than this is not decoded (as the media blocks refuse it).
    static constexpr qint64 kMaxPixels = 50ll * 1000 * 1000;
    /// The storage's processing instruction of the rendition.
    [[nodiscard]] static QString renditionProcess();
    /// The storage's processing instruction of a video's cover: its frame at one second.
    [[nodiscard]] static QString videoSnapshotProcess();

    /// Nothing when neither source gives a readable picture.
    [[nodiscard]] static QCoro::Task<std::optional<QImage>> load(const QString& localPath,
                                                                 const QString& objectKey);
    /// The same with the storage processing `process`.
    [[nodiscard]] static QCoro::Task<std::optional<QImage>> load(const QString& localPath,
                                                                 const QString& objectKey,
                                                                 const QString& process);
};

}  // namespace vorlen::editor
