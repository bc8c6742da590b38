#pragma once

#include "editor/media_hosts.h"
#include "editor/ui/embed_presenter.h"

#include <QImage>

#include <functional>

namespace vorlen {
class UploadManager;
}

namespace vorlen::editor {

class EmbedObjectHandler;
class MediaTransferSource;
class MediaDownloadState;
class MediaUploadState;

/// Where the media views find their services: the download queue and the local copies.
struct MediaEmbedServices {
    /// The window's download queue when null.
    MediaTransferSource* transfers = nullptr;
    /// Whether the local copy of a file id (with its block type and size) is complete; when empty,
    /// the copy under the user's data folder is looked at.
    std::function<bool(const QString& fileId, const QString& blockType, qint64 size)> localComplete;
    /// The window's upload queue when null (the picture's upload ring).
    UploadManager* uploads = nullptr;
    /// The window and the neighbouring controls the views hand their taps to.
    MediaHosts hosts;
};

/// Installs the picture, file and audio views: the picture with its upload ring, the file card
/// with its size and download ring, the audio row.
void installMediaEmbeds(EmbedObjectHandler& handler, MediaEmbedServices services = {});

/// The download state a media view follows, or null for views without one.
[[nodiscard]] MediaDownloadState* mediaDownloadStateOf(EmbedPresenter* presenter);
/// The upload state a picture view follows, or null for other views.
[[nodiscard]] MediaUploadState* mediaUploadStateOf(EmbedPresenter* presenter);
/// The picture a picture view shows (null until it has loaded, and for other views).
[[nodiscard]] QImage pictureOf(EmbedPresenter* presenter);

}  // namespace vorlen::editor
