/*
 * Draws file cards and pictures in the editor, handles taps on them, and registers the factories
 * that turn each kind of media embed into a view. A factory reads the embed into a record and
 * builds the view from it, or falls back to an empty box; audio goes straight to its own builder.
 * Both views here follow the same cycle: size() or paint() settles the geometry, and press() tests
 * the tap against it, sending it either to the transfer overlay or to the block's own action. The
 * free functions near the end let callers reach a block's overlay, transfer states or picture
 * through the plain presenter pointer.
 */
#include "editor/ui/media_embed_presenters.h"

#include "editor/file_open_rule.h"
#include "transfer/transfer_file_path.h"

#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/media_upload_state.h"
#include "editor/picture_loader.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/audio_embed_builder.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/media_progress_widget.h"
#include "editor/ui/video_embed_builder.h"
#include "editor/usage_points.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vorlen::editor {

namespace {

QFont pixelFont(int px) {
    QFont f;
    f.setPixelSize(px);
    return f;
}

// The file card: icon, name and size; the overlay over the icon; a tap elsewhere on the card
// opens the local copy with the system.
class FileEmbedBuilder final : public MediaBlockPresenter {
public:
    FileEmbedBuilder(Media media, EmbedEnvironment& env, const MediaEmbedServices& services)
        : MediaBlockPresenter(embed_kind::kFile, std::move(media), env, services) {
        // The shown name falls back from the record's name to the last part of its path, then to a
        // fixed label, so the card never has an empty title.
        _name = _media.name.value_or(QString());
        if (_name.isEmpty()) {
            _name = QFileInfo(_media.path.value_or(QString())).fileName();
        }
        if (_name.isEmpty()) {
            _name = QStringLiteral("未命名文件");
        }
        _size = MediaDownloadState::sizeString(_media.size.value_or(0));
    }
    QSizeF size(double availableWidth) override {
        // The width is kept for press(), which is given only a point and no rectangle.
        _width = std::min(availableWidth, 750.0);
        return {_width, 72};
    }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::current().colors.editorTableStripe);
        p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 8, 8);
        const QRectF icon(r.left() + 12, r.top() + 12, 48, 48);
        p.setBrush(Theme::current().colors.editorFileIcon);
        p.drawRoundedRect(icon, 6, 6);
        p.setFont(pixelFont(11));
        p.setPen(Theme::current().colors.onDark);
        // At most four letters fit the icon: "notes.torrent" shows TORR, and a name without a
        // suffix leaves the icon blank.
        p.drawText(icon, Qt::AlignCenter, QFileInfo(_name).suffix().toUpper().left(4));
        // Painted after the suffix so that the ring lies over it.
        _overlay->paint(p, icon.center());
        p.setFont(pixelFont(14));
        p.setPen(Theme::current().colors.editorDarkText);
        // The 40 is the 12 before the icon, the 12 after it and 16 at the right edge: a 750 wide
        // card leaves 662 for the text, from 72 to 734.
        const QRectF text(icon.right() + 12, r.top() + 14, r.width() - icon.width() - 40, 22);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(pixelFont(14)).elidedText(_name, Qt::ElideMiddle, text.width()));
        p.setFont(pixelFont(12));
        p.setPen(Theme::current().colors.editorHint);
        p.drawText(text.translated(0, 22), Qt::AlignLeft | Qt::AlignVCenter, _size);
    }
    // Returns whether the tap belongs to this card. A tap the environment does not let the block
    // take is still reported as handled, but does nothing.
    bool press(QPointF local) override {
        if (!QRectF(0, 0, _width, 72).contains(local)) {
            return false;
        }
        if (!_env.mayTakeTap()) {
            return true;
        }
        if (_overlay->hits(local, kIconCentre)) {
            _overlay->tap();
        } else {
            openFile();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }

private:
    // Centre of the icon in card coordinates, 12 + 48 / 2 = 36 both ways; it must follow the icon
    // rectangle in paint(), or taps will miss the ring.
    static constexpr QPointF kIconCentre{36, 36};

    // Documents the desktop opens directly; anything else is shown selected in its folder.
    void openFile() const {
        const QString local = TransferMediaSource::absolutePath(_overlay->localRelativePath());
        if (!QFileInfo(local).isFile()) {
            return;  // fetched through the download ring first
        }
        EditorUsagePoints::report(PointActionType::filePreview);
        // The extension comes from the shown name, not from the local path.
        FileOpenRule::open(local, FileOpenRule::extensionOf(_name));
    }

    QString _name;
    QString _size;
    double _width = 750;
};

// Builds the preview's data with a freshly signed address. The references are copied before the
// first co_await, since what they refer to may be gone when the coroutine resumes.
QCoro::Task<std::optional<ImagePreviewData>> previewData(const Media& media, const MediaHosts& hosts) {
    Media shown = media;
    const MediaHosts h = hosts;
    const QString key = shown.path.value_or(QString());
    const std::optional<QString> address = co_await signMediaUrl(h, key);
    // When signing gives no address, the record keeps the url it came with.
    if (address && !address->isEmpty()) {
        shown.url = *address;
    }
    ImagePreviewData data;
    data.imageSize = mediaImageSize(shown);
    data.media.append(shown);
    data.index = 0;
    co_return data;
}

// The picture block: the picture fitted to its share of at most 320 wide, the upload ring over it
// while the local copy is still being uploaded; a tap elsewhere opens the preview window.
class ImageEmbedBuilder final : public MediaBlockPresenter {
public:
    ImageEmbedBuilder(Media media, EmbedEnvironment& env, const MediaEmbedServices& services)
        : MediaBlockPresenter(embed_kind::kImage, std::move(media), env, services) {
        const qint64 width = _media.width.value_or(0);
        const qint64 height = _media.height.value_or(0);
        _width = pictureBlockWidth(width > 0 ? std::optional<int>(int(width)) : std::nullopt,
                                   _media.style.value_or(QString()));
        // True when the block is as wide as the picture can get, which is its own width up to 320.
        // For a 1000 wide picture the limit is 320, so a block of 160 takes only its share of the
        // line, while one of 320 claims the whole line.
        _fullLine = _width >= std::min<double>(320, width > 0 ? double(width) : 320);
        // Both sides must be positive, which also rules out a division by zero; otherwise the
        // ratio waits for the loaded picture.
        if (width > 0 && height > 0) {
            _aspect = double(width) / double(height);
        }
        const QString path = _media.path.value_or(QString());
        // A complete local copy comes first; the loader also gets the record's path.
        QString local = _overlay->localComplete()
                            ? TransferMediaSource::absolutePath(_overlay->localRelativePath())
                            : QString();
        if (local.isEmpty() && TransferFilePath::isReadableLocalFile(path)) {
            local = path;  // not uploaded yet: the path is the picture itself
        }
        // The overlay is the context object, so the callback, which captures this block, is not
        // run once the overlay has been destroyed with it.
        QCoro::connect(PictureLoader::load(local, path), _overlay.get(),
                       [this](const std::optional<QImage>& img) {
                           if (img) {
                               _image = *img;
                               // Passes true, unlike the overlay's updates: without recorded
                               // dimensions the height changes once the picture is there.
                               requestUpdate(true);
                           }
                       });
    }
    QSizeF size(double availableWidth) override {
        const double w = std::min(availableWidth, _width);
        // A full-line block reports the whole available width although the picture may be
        // narrower; press() refuses taps beside the picture.
        return {_fullLine ? availableWidth : w, pictureHeight(w)};
    }
    void paint(QPainter& p, const QRectF& r) override {
        const double w = std::min(r.width(), _width);
        const QRectF pic(r.left(), r.top(), w, pictureHeight(w));
        if (_image.isNull()) {
            p.fillRect(pic, Theme::current().colors.editorPlaceholder);
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(pic, _image);
        }
        _overlay->paint(p, pic.center());
    }
    bool press(QPointF local) override {
        // Rebuilds the rectangle from the last width laid out or painted, so the hit test matches
        // what is on screen.
        const double w = std::min(_width, _lastWidth);
        const QRectF pic(0, 0, w, pictureHeight(w));
        if (!pic.contains(local)) {
            return false;
        }
        if (!_env.mayTakeTap()) {
            return true;
        }
        if (_overlay->hits(local, pic.center())) {
            _overlay->tap();
        } else {
            openPreview();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] QImage picture() const override { return _image; }

private:
    void openPreview() const {
        if (!_hosts.imagePreview) {
            return;
        }
        // The lambda holds copies, not this block, so the preview can call it after the block is
        // gone.
        const Media media = _media;
        const MediaHosts hosts = _hosts;
        _hosts.imagePreview->open([media, hosts] { return previewData(media, hosts); });
    }
    // Also records the width for press(), which is why it is not const. A 1600 by 800 record at
    // width 320 gives 160; with no recorded size the placeholder is 240 high until the picture's
    // own ratio is known.
    [[nodiscard]] double pictureHeight(double w) {
        _lastWidth = w;
        if (_aspect && std::isfinite(*_aspect)) {
            return w / *_aspect;
        }
        return _image.isNull() ? w * 0.75 : w * double(_image.height()) / std::max(1, _image.width());
    }

    double _width = 320;
    double _lastWidth = 320;
    bool _fullLine = true;
    std::optional<double> _aspect;
    QImage _image;
};

// Gives null for a null pointer and for presenters that are not media blocks, such as the empty
// box; the accessors below pass that on as null or an empty image.
MediaBlockPresenter* blockOf(EmbedPresenter* presenter) {
    return dynamic_cast<MediaBlockPresenter*>(presenter);
}

}  // namespace

MediaDownloadState* mediaDownloadStateOf(EmbedPresenter* presenter) {
    auto* block = blockOf(presenter);
    return block ? block->overlay()->download() : nullptr;
}

MediaUploadState* mediaUploadStateOf(EmbedPresenter* presenter) {
    auto* block = blockOf(presenter);
    return block ? block->overlay()->upload() : nullptr;
}

MediaProgressWidget* mediaOverlayOf(EmbedPresenter* presenter) {
    auto* block = blockOf(presenter);
    return block ? block->overlay() : nullptr;
}

QImage pictureOf(EmbedPresenter* presenter) {
    auto* block = blockOf(presenter);
    return block ? block->picture() : QImage();
}

void installMediaEmbeds(EmbedObjectHandler& handler, MediaEmbedServices services) {
    using P = std::unique_ptr<EmbedPresenter>;
    // Must come before the factories are set: each lambda copies the services, and this way they
    // all share one source.
    if (!services.transfers) {
        services.transfers = new TransferMediaSource(nullptr, &handler);
    }
    handler.setFactory(embed_kind::kFile, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        auto media = readMediaEmbed(embed_kind::kFile, e, env, services.hosts);
        return media ? std::make_unique<FileEmbedBuilder>(std::move(*media), env, services)
                     : makeEmptyMediaBox();
    });
    handler.setFactory(embed_kind::kImage, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        auto media = readMediaEmbed(embed_kind::kImage, e, env, services.hosts);
        return media ? std::make_unique<ImageEmbedBuilder>(std::move(*media), env, services)
                     : makeEmptyMediaBox();
    });
    handler.setFactory(embed_kind::kVideo, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        auto media = readMediaEmbed(embed_kind::kVideo, e, env, services.hosts);
        // The video builder may itself give no view, so the fallback covers both unreadable data
        // and a failed build.
        P view = media ? makeVideoPresenter(std::move(*media), env, services) : nullptr;
        return view ? std::move(view) : makeEmptyMediaBox();
    });
    handler.setFactory(embed_kind::kAudio, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        // The embed is passed on unread, and the result is returned without the empty-box
        // fallback.
        return makeAudioRowPresenter(e, env, services);
    });
}

}  // namespace vorlen::editor
