/*
 * Holds what the media views share: a block that ties its attachment record to a transfer overlay,
 * the reading of an embed into that record, and the zero-size box used when no record can be read.
 */
#include "editor/ui/media_block_presenter.h"

#include "editor/embed_catalogue.h"
#include "editor/ui/media_progress_widget.h"
#include "foundation/local_log.h"

#include <QPainter>

namespace vorlen::editor {

namespace {

class EmptyMediaBox final : public EmbedPresenter {
public:
    QSizeF size(double) override { return {0, 0}; }
    void paint(QPainter&, const QRectF&) override {}
};

}  // namespace

MediaBlockPresenter::MediaBlockPresenter(const QString& kind, Media media, EmbedEnvironment& env,
                                         const MediaEmbedServices& services)
    : _media(std::move(media)), _env(env), _hosts(services.hosts) {
    // The overlay gets the member because the parameter has already been moved from, and its
    // changes must reach the record this block shows.
    _overlay = std::make_unique<MediaProgressWidget>(kind, _media, env, services);
    QObject::connect(_overlay.get(), &MediaProgressWidget::changed, _overlay.get(),
                     [this] { requestUpdate(false); });
    // Started after the connection, so a change signalled during the start still requests an
    // update.
    _overlay->start();
}

// Defined here because the header only forward declares the overlay's class, and unique_ptr needs
// the complete type to delete it.
MediaBlockPresenter::~MediaBlockPresenter() = default;

std::optional<Media> readMediaEmbed(const QString& kind, const QJsonObject& embed,
                                    const EmbedEnvironment& env, const MediaHosts& hosts) {
    const auto data = Embeds::mediaData(embed.value(kind));
    if (!data) {
        LogUtils::e(QStringLiteral("media embed data is not an object: ") + kind);
        return std::nullopt;
    }
    auto read = Media::fromJson(*data);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("media embed data unreadable: ") + kind + QStringLiteral(" key ") +
                    read.error().key);
        return std::nullopt;
    }
    Media media = std::move(read).value();
    // A media without an id is looked up under an empty string; when nothing is found, the embed's
    // own data stays.
    if (!env.readOnly && hosts.longNote) {
        // Uploaded during this editing: the window's copy carries the object key and action 1.
        if (auto saved = hosts.longNote->savedMedia(media.id.value_or(QString()))) {
            media = *saved;
        }
    }
    return media;
}

std::unique_ptr<EmbedPresenter> makeEmptyMediaBox() {
    return std::make_unique<EmptyMediaBox>();
}

}  // namespace vorlen::editor
