#pragma once

#include "editor/media_hosts.h"

#include <functional>

namespace vorlen {
class UploadManager;
}

namespace vorlen::editor {

class MediaTransferSource;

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

}  // namespace vorlen::editor
