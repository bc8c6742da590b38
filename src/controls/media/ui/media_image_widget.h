#pragma once

#include "controls/media/media_image_source.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// How a picture fills its box.
enum class MediaImageFit { cover, contain, fitHeight };

/// One image attachment of a note: its own local file when it exists, else the storage's
/// picture at a signed address (scaled by the storage when a resize width is given). A
/// picture that fails is reported once and replaced by a failure picture that signs again
/// with fresh credentials when tapped.
class MediaImageWidget final : public QWidget {
    Q_OBJECT

public:
    enum class State { empty, loading, loaded, failed };

    struct Options {
        std::optional<int> resizeWidth;
        std::optional<QString> process;
        std::optional<QString> cacheKey;
        /// The box; without one the picture takes its own size.
        std::optional<QSizeF> box;
        MediaImageFit fit = MediaImageFit::cover;
        /// The video failure picture instead of the image one.
        bool video = false;
        double cornerRadius = 0;
        std::function<void(bool loaded)> onLoad;
        std::function<void(QSize pixels)> onSize;
        /// The control shown on failure, given the reload; none: the failure picture.
        std::function<QWidget*(std::function<void()> reload)> errorBuilder;
    };

    MediaImageWidget(MediaImageSource* source, Media media, Options options, QWidget* parent = nullptr);
    ~MediaImageWidget() override;

    /// Shows another attachment; the old picture stays until the new address arrives.
    void setMedia(const Media& media);
    /// Signs again with fresh credentials and loads again.
    void reloadImage();

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] const QImage& image() const { return _image; }
    [[nodiscard]] const MediaImageRequest& request() const { return _request; }
    /// The stored signed address (empty when signing gave none).
    [[nodiscard]] const std::optional<QString>& address() const { return _address; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> sign(bool force, quint64 generation);
    QCoro::Task<> load(quint64 generation);
    void setState(State state);
    void showFailure(const QString& error);
    /// Decodes the attachment's own file on the thread pool, then draws it.
    QCoro::Task<> drawLocal(QString path, quint64 generation);

    QPointer<MediaImageSource> _source;
    MediaImageRequest _request;
    Options _options;
    State _state = State::empty;
    QImage _image;
    std::optional<QString> _address;
    quint64 _generation = 0;
    QWidget* _errorWidget = nullptr;
};

}  // namespace vorlen::controls
