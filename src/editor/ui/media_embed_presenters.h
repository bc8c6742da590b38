#pragma once

#include "editor/media_hosts.h"
#include "editor/ui/embed_presenter.h"
#include "models/media.h"

#include <QImage>

#include <functional>
#include <memory>

namespace vorlen {
class UploadManager;
}

namespace vorlen::editor {

class EmbedObjectHandler;
class MediaTransferSource;
class MediaDownloadState;
class MediaProgressWidget;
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

/// A media block (picture, video, file): the attachment it shows and the transfer overlay laid
/// over it. The overlay changes the record in place when an upload finishes.
class MediaBlockPresenter : public EmbedPresenter {
public:
    ~MediaBlockPresenter() override;
    [[nodiscard]] const Media& media() const { return _media; }
    [[nodiscard]] MediaProgressWidget* overlay() const { return _overlay.get(); }
    /// The picture shown (the video's cover), null until it has loaded.
    [[nodiscard]] virtual QImage picture() const { return {}; }

protected:
    MediaBlockPresenter(const QString& kind, Media media, EmbedEnvironment& env,
                        const MediaEmbedServices& services);

    Media _media;
    EmbedEnvironment& _env;
    MediaHosts _hosts;
    std::unique_ptr<MediaProgressWidget> _overlay;
};

/// The attachment of a media embed: the embed's data (JSON text or object) read as a `Media`;
/// in a writable editor of the long-note window, the window's uploaded copy of the same file id
/// when it keeps one. Bad data is logged and gives none.
[[nodiscard]] std::optional<Media> readMediaEmbed(const QString& kind, const QJsonObject& embed,
                                                  const EmbedEnvironment& env, const MediaHosts& hosts);
/// The view of a media embed that could not be built: an empty box.
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeEmptyMediaBox();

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
