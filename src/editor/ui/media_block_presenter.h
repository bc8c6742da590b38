#pragma once

#include "editor/media_hosts.h"
#include "editor/ui/embed_presenter.h"
#include "editor/ui/media_embed_services.h"
#include "models/media.h"

#include <QImage>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace vorlen::editor {

class MediaProgressWidget;

// What every media view builds on: the block with its transfer overlay, the reading of an
// embed's attachment and the empty box. The picture, file, video and audio views include this
// header; the installer in media_embed_presenters.h joins them.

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

}  // namespace vorlen::editor
