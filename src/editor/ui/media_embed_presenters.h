#pragma once

#include "editor/ui/embed_presenter.h"
#include "editor/ui/media_block_presenter.h"

#include <QImage>

#include <memory>

namespace vorlen::editor {

class EmbedObjectHandler;
class MediaDownloadState;
class MediaUploadState;

/// Installs the picture, video, file and audio views: the picture with its upload ring, the
/// video cover with its play button, the file card with its size and download ring, the audio
/// row.
void installMediaEmbeds(EmbedObjectHandler& handler, MediaEmbedServices services = {});

/// The download state a media view follows, or null for views without one.
[[nodiscard]] MediaDownloadState* mediaDownloadStateOf(EmbedPresenter* presenter);
/// The upload state a media view follows, or null for views without one.
[[nodiscard]] MediaUploadState* mediaUploadStateOf(EmbedPresenter* presenter);
/// The transfer overlay of a media block, or null for other views.
[[nodiscard]] MediaProgressWidget* mediaOverlayOf(EmbedPresenter* presenter);
/// The picture a media view shows (null until it has loaded, and for other views).
[[nodiscard]] QImage pictureOf(EmbedPresenter* presenter);

}  // namespace vorlen::editor
