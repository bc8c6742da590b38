#pragma once

#include "editor/ui/embed_presenter.h"

#include <functional>

namespace vorlen::editor {

class EmbedObjectHandler;
class MediaTransferSource;

/// Where the media views find their services: the download queue and the local copies.
struct MediaEmbedServices {
    MediaTransferSource* transfers = nullptr;
    /// Whether the local copy of a file id (with its block type and size) is complete.
    std::function<bool(const QString& fileId, const QString& blockType, qint64 size)> localComplete;
};

/// Installs the file and audio views: the file card with its size and download ring, the audio row.
void installMediaEmbeds(EmbedObjectHandler& handler, MediaEmbedServices services);

}  // namespace vorlen::editor
