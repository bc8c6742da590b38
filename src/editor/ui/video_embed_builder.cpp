/*
 * Shows a video embed as a cover picture with a play button and opens the player when that button
 * is tapped. makeVideoPresenter admits only named videos; the constructor then fixes the box and
 * starts loading the cover, which is painted once it arrives. A tap runs from press through the
 * overlay to goToVideoPreview, which finds a playable address, and on to deliver, which hands the
 * media to the main window or directly to the player.
 */
#include "editor/ui/video_embed_builder.h"

#include "editor/embed_catalogue.h"
#include "editor/picture_loader.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/media_progress_widget.h"
#include "editor/usage_points.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ulid.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPainter>

namespace vorlen::editor {

namespace {

class VideoEmbedBuilder final : public MediaBlockPresenter {
public:
    VideoEmbedBuilder(Media media, EmbedEnvironment& env, const MediaEmbedServices& services)
        : MediaBlockPresenter(embed_kind::kVideo, std::move(media), env, services) {
        // Reads _media, not the parameter, which has been moved into the base by now.
        const VideoBlockSize box = videoBlockSize(_media.width, _media.height);
        _width = box.width;
        _aspect = box.aspect;
        _overlay->setOnPlay([this] { goToVideoPreview(); });
        const QString cover = TransferMediaSource::absolutePath(videoCoverRelativePath(_media));
        auto loading = QFileInfo(cover).isFile()
                           ? PictureLoader::load(cover, QString())
                           : PictureLoader::load(QString(), _media.path.value_or(QString()),
                                                 PictureLoader::videoSnapshotProcess());
        // The overlay is the context object, so a picture arriving after it is gone is dropped.
        // Without a picture the plain box stays.
        QCoro::connect(std::move(loading), _overlay.get(), [this](const std::optional<QImage>& img) {
            if (img) {
                _cover = *img;
                requestUpdate(false);
            }
        });
    }
    // The last width is kept for press, which gets no rectangle of its own. A 640 by 360 video is
    // 320 by 180, or 240 by 135 when only 240 is available.
    QSizeF size(double availableWidth) override {
        _shownWidth = std::min(availableWidth, _width);
        return {_shownWidth, _shownWidth / _aspect};
    }
    void paint(QPainter& p, const QRectF& r) override {
        const QRectF box(r.topLeft(),
                         QSizeF(std::min(r.width(), _width), std::min(r.width(), _width) / _aspect));
        if (_cover.isNull()) {
            p.fillRect(box, Theme::current().colors.editorVideoBox);
        } else {
            // Fitted to the width and centred; what overflows the block is cut off.
            p.save();
            // With a 320 by 180 box and a 400 by 300 cover, h is 240 and 30 pixels are cut at the
            // top and at the bottom. The restore below lifts the clip before the overlay is drawn.
            p.setClipRect(box);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const double h = box.width() * double(_cover.height()) / std::max(1, _cover.width());
            p.drawImage(QRectF(box.left(), box.center().y() - h / 2, box.width(), h), _cover);
            p.restore();
        }
        _overlay->paint(p, box.center());
    }
    bool press(QPointF local) override {
        // The point is relative to the block's own corner, so the box starts at 0, 0, unlike in
        // paint.
        const QRectF box(0, 0, _shownWidth, _shownWidth / _aspect);
        if (!box.contains(local)) {
            return false;
        }
        // Outside the play button the tap is only kept from the card.
        if (_env.mayTakeTap() && _overlay->hits(local, box.center())) {
            _overlay->tap();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] QImage picture() const override { return _cover; }

private:
    void goToVideoPreview() {
        // A file already on disk is played without asking for a signed address.
        const QString local = TransferMediaSource::absolutePath(_overlay->localRelativePath());
        if (QFileInfo(local).isFile()) {
            _media.url = local;
            deliver();
            return;
        }
        if (!_media.path || _media.path->isEmpty()) {
            LogUtils::e(QStringLiteral("video has no path to play: ") + _media.id.value_or(QString()));
            return;
        }
        QCoro::connect(signMediaUrl(_hosts, *_media.path), _overlay.get(),
                       [this](const std::optional<QString>& address) {
                           // Runs later, when signing has finished. If it gives no address, url is
                           // emptied and delivery still goes ahead.
                           _media.url = address;
                           deliver();
                       });
    }
    void deliver() {
        // Id 0 is the main window. Other windows send it the whole media as JSON, including the
        // url just set. Where the needed service is absent, no player opens.
        if (_hosts.windowId != 0) {
            // Sub-windows play nothing themselves: the main window opens the player.
            if (_hosts.windowCalls) {
                const QJsonObject call{{QStringLiteral("requestId"), Ulid::generate()},
                                       {QStringLiteral("media"), _media.toJson()}};
                _hosts.windowCalls->send(
                    0, QStringLiteral("playVideoEvent"),
                    QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
            }
        } else if (_hosts.videoPlayer) {
            _hosts.videoPlayer->showVideo(_media);
        }
        EditorUsagePoints::report(PointActionType::imagePreview);
    }

    double _width = 200;
    double _aspect = 1;
    double _shownWidth = 200;
    QImage _cover;
};

}  // namespace

// Missing, zero and negative sizes count as unknown. 1920 by 1080 gives width 320 and aspect 1.78;
// width 240 without a height gives a 240 square; no width gives a 200 square whatever the height.
// The aspect is thus above 0, as size and paint divide by it.
VideoBlockSize videoBlockSize(std::optional<qint64> width, std::optional<qint64> height) {
    const qint64 w = width.value_or(0);
    const qint64 h = height.value_or(0);
    VideoBlockSize out;
    out.width = w > 0 ? std::min<double>(320, double(w)) : 200;
    out.aspect = w > 0 && h > 0 ? double(w) / double(h) : 1.0;
    return out;
}

QString videoCoverRelativePath(const Media& video) {
    const QString cover =
        QFileInfo(video.name.value_or(QString())).completeBaseName() + QStringLiteral(".jpg");
    // Only the last suffix is swapped: "clip.final.mp4" becomes "clip.final.jpg".
    return TransferMediaSource::localRelativePath(video.id.value_or(QString()), QStringLiteral("video"),
                                                  cover, QString());
}

std::unique_ptr<EmbedPresenter> makeVideoPresenter(Media media, EmbedEnvironment& env,
                                                   const MediaEmbedServices& services) {
    // The cover's file name is derived from the video's name, so a video without one gets no
    // presenter. Callers must expect null.
    if (!media.name || media.name->isEmpty()) {
        LogUtils::e(QStringLiteral("video embed without a name: ") + media.id.value_or(QString()));
        return nullptr;
    }
    return std::make_unique<VideoEmbedBuilder>(std::move(media), env, services);
}

}  // namespace vorlen::editor
