#include "editor/ui/media_embed_presenters.h"

#include "editor/embed_catalogue.h"
#include "editor/media_download_state.h"
#include "editor/media_upload_state.h"
#include "editor/picture_loader.h"
#include "editor/transfer_media_source.h"
#include "editor/ui/audio_embed_presenter.h"
#include "editor/ui/embed_object_handler.h"
#include "foundation/json_util.h"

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

// The ring of a transfer: a dark translucent circle, the progress arc and a white icon.
void paintRing(QPainter& p, const QRectF& box, double ratio, bool running) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(box);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(box.adjusted(4, 4, -4, -4), 90 * 16, -int(360 * 16 * std::clamp(ratio, 0.0, 1.0)));
    const QPointF c = box.center();
    if (running) {
        p.fillRect(QRectF(c.x() - 4, c.y() - 5, 3, 10), Qt::white);
        p.fillRect(QRectF(c.x() + 1, c.y() - 5, 3, 10), Qt::white);
    } else {
        p.drawLine(c + QPointF(0, -5), c + QPointF(0, 5));
        p.drawLine(c + QPointF(-4, 1), c + QPointF(0, 5));
        p.drawLine(c + QPointF(4, 1), c + QPointF(0, 5));
    }
}

class FileCardPresenter final : public EmbedPresenter {
public:
    FileCardPresenter(const QJsonObject& media, EmbedEnvironment& env, const MediaEmbedServices& services)
        : _env(env) {
        _name = json::textForm(media.value(QStringLiteral("name")));
        const QString path = json::textForm(media.value(QStringLiteral("path")));
        if (_name.isEmpty()) {
            _name = QFileInfo(path).fileName();
        }
        if (_name.isEmpty()) {
            _name = QStringLiteral("未命名文件");
        }
        const qint64 size = json::wholeNumber(media.value(QStringLiteral("size"))).value_or(0);
        _size = MediaDownloadState::sizeString(size);
        const QString fileId = media.contains(QStringLiteral("file_id"))
                                   ? json::textForm(media.value(QStringLiteral("file_id")))
                                   : json::textForm(media.value(QStringLiteral("id")));
        auto local = services.localComplete;
        const QString rel = TransferMediaSource::localRelativePath(
            fileId, QStringLiteral("file"), json::textForm(media.value(QStringLiteral("name"))), path);
        _state = std::make_unique<MediaDownloadState>(
            services.transfers, MediaDownloadState::Media{fileId, path, size, rel, QStringLiteral("file")},
            [local, fileId, size, rel] {
                return local ? local(fileId, QStringLiteral("file"), size)
                             : TransferMediaSource::localComplete(rel, size);
            });
        QObject::connect(_state.get(), &MediaDownloadState::changed, _state.get(),
                         [this] { requestUpdate(false); });
        _state->init();  // runs on by itself
    }
    QSizeF size(double availableWidth) override { return {std::min(availableWidth, 750.0), 72}; }
    void paint(QPainter& p, const QRectF& r) override {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5, 0xF6, 0xF7));
        p.drawRoundedRect(r.adjusted(0, 2, 0, -2), 8, 8);
        const QRectF icon(r.left() + 12, r.top() + 12, 48, 48);
        p.setBrush(QColor(0x5B, 0x8D, 0xEF));
        p.drawRoundedRect(icon, 6, 6);
        p.setFont(pixelFont(11));
        p.setPen(Qt::white);
        p.drawText(icon, Qt::AlignCenter, QFileInfo(_name).suffix().toUpper().left(4));
        if (_state->showsRing()) {
            const auto& t = *_state->task();
            paintRing(p, QRectF(icon.center() - QPointF(21, 21), QSizeF(42, 42)), t.ratio(),
                      t.status == MediaDownloadTask::Status::Downloading);
        }
        p.setFont(pixelFont(14));
        p.setPen(QColor(0x33, 0x33, 0x33));
        const QRectF text(icon.right() + 12, r.top() + 14, r.width() - icon.width() - 40, 22);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(pixelFont(14)).elidedText(_name, Qt::ElideMiddle, text.width()));
        p.setFont(pixelFont(12));
        p.setPen(QColor(0x99, 0x99, 0x99));
        p.drawText(text.translated(0, 22), Qt::AlignLeft | Qt::AlignVCenter, _size);
    }
    bool press(QPointF local) override {
        if (!QRectF(12, 12, 48, 48).contains(local)) {
            return false;
        }
        if (_env.mayTakeTap()) {
            _state->tap();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] MediaDownloadState* state() const { return _state.get(); }

private:
    EmbedEnvironment& _env;
    QString _name;
    QString _size;
    std::unique_ptr<MediaDownloadState> _state;
};

// The picture block: the picture fitted to its share of at most 320 wide, the upload ring over it
// while the local copy is still being uploaded.
class PicturePresenter final : public EmbedPresenter {
public:
    PicturePresenter(const QJsonObject& media, EmbedEnvironment& env, const MediaEmbedServices& services)
        : _env(env) {
        const QString fileId = media.contains(QStringLiteral("file_id"))
                                   ? json::textForm(media.value(QStringLiteral("file_id")))
                                   : json::textForm(media.value(QStringLiteral("id")));
        const QString path = json::textForm(media.value(QStringLiteral("path")));
        const auto width = json::wholeNumber(media.value(QStringLiteral("width")));
        const auto height = json::wholeNumber(media.value(QStringLiteral("height")));
        const QString style = json::textForm(media.value(QStringLiteral("style")));
        _width = pictureBlockWidth(width ? std::optional<int>(int(*width)) : std::nullopt, style);
        _fullLine = _width >= std::min<double>(320, width && *width > 0 ? double(*width) : 320);
        if (width && height && *width > 0 && *height > 0) {
            _aspect = double(*width) / double(*height);
        }
        const qint64 size = json::wholeNumber(media.value(QStringLiteral("size"))).value_or(0);
        const QString rel = TransferMediaSource::localRelativePath(
            fileId, QStringLiteral("image"), json::textForm(media.value(QStringLiteral("name"))), path);
        _localComplete = services.localComplete
                             ? services.localComplete(fileId, QStringLiteral("image"), size)
                             : TransferMediaSource::localComplete(rel, size);
        EmbedEnvironment* envp = &env;
        _upload =
            std::make_unique<MediaUploadState>(services.uploads, fileId, [envp] { return envp->readOnly; });
        QObject::connect(_upload.get(), &MediaUploadState::changed, _upload.get(),
                         [this] { requestUpdate(false); });
        _upload->init();
        QString local = _localComplete ? TransferMediaSource::absolutePath(rel) : QString();
        if (local.isEmpty() && QFileInfo(path).isAbsolute() && QFileInfo(path).isFile()) {
            local = path;  // not uploaded yet: the path is the picture itself
        }
        QCoro::connect(PictureLoader::load(local, path), _upload.get(),
                       [this](const std::optional<QImage>& img) {
                           if (img) {
                               _image = *img;
                               requestUpdate(true);
                           }
                       });
    }
    QSizeF size(double availableWidth) override {
        const double w = std::min(availableWidth, _width);
        return {_fullLine ? availableWidth : w, pictureHeight(w)};
    }
    void paint(QPainter& p, const QRectF& r) override {
        const double w = std::min(r.width(), _width);
        const QRectF pic(r.left(), r.top(), w, pictureHeight(w));
        if (_image.isNull()) {
            p.fillRect(pic, QColor(0xF0, 0xF1, 0xF3));
        } else {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(pic, _image);
        }
        if (_localComplete && _upload->showsRing()) {
            paintRing(p, ringRect(pic), _upload->ratio(), _upload->task()->status == UploadStatus::uploading);
        }
    }
    bool press(QPointF local) override {
        if (!_env.mayTakeTap()) {
            return true;
        }
        const double w = std::min(_width, _lastWidth);
        if (_localComplete && _upload->showsRing() &&
            ringRect(QRectF(0, 0, w, pictureHeight(w))).contains(local)) {
            _upload->tap();
        }
        return true;
    }
    [[nodiscard]] bool isClickable(QPointF) const override { return true; }
    [[nodiscard]] MediaUploadState* upload() const { return _upload.get(); }
    [[nodiscard]] const QImage& image() const { return _image; }

private:
    [[nodiscard]] double pictureHeight(double w) {
        _lastWidth = w;
        if (_aspect && std::isfinite(*_aspect)) {
            return w / *_aspect;
        }
        return _image.isNull() ? w * 0.75 : w * double(_image.height()) / std::max(1, _image.width());
    }
    static QRectF ringRect(const QRectF& pic) { return {pic.center() - QPointF(21, 21), QSizeF(42, 42)}; }

    EmbedEnvironment& _env;
    double _width = 320;
    double _lastWidth = 320;
    bool _fullLine = true;
    std::optional<double> _aspect;
    bool _localComplete = false;
    QImage _image;
    std::unique_ptr<MediaUploadState> _upload;
};

}  // namespace

MediaDownloadState* mediaDownloadStateOf(EmbedPresenter* presenter) {
    auto* card = dynamic_cast<FileCardPresenter*>(presenter);
    return card ? card->state() : nullptr;
}

MediaUploadState* mediaUploadStateOf(EmbedPresenter* presenter) {
    auto* picture = dynamic_cast<PicturePresenter*>(presenter);
    return picture ? picture->upload() : nullptr;
}

QImage pictureOf(EmbedPresenter* presenter) {
    auto* picture = dynamic_cast<PicturePresenter*>(presenter);
    return picture ? picture->image() : QImage();
}

void installMediaEmbeds(EmbedObjectHandler& handler, MediaEmbedServices services) {
    using P = std::unique_ptr<EmbedPresenter>;
    if (!services.transfers) {
        services.transfers = new TransferMediaSource(nullptr, &handler);
    }
    handler.setFactory(embed_kind::kFile, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        const auto media = Embeds::mediaData(e.value(embed_kind::kFile));
        return media ? std::make_unique<FileCardPresenter>(*media, env, services) : nullptr;
    });
    handler.setFactory(embed_kind::kImage, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        const auto media = Embeds::mediaData(e.value(embed_kind::kImage));
        return media ? std::make_unique<PicturePresenter>(*media, env, services) : nullptr;
    });
    handler.setFactory(embed_kind::kAudio, [services](const QJsonObject& e, EmbedEnvironment& env) -> P {
        const auto media = Embeds::mediaData(e.value(embed_kind::kAudio));
        return media ? makeAudioRowPresenter(*media, env, services) : nullptr;
    });
}

}  // namespace vorlen::editor
