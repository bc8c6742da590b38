/*
 * Shows pictures in fixed-size widgets, either as icons or as round images. The two factories load
 * an asset, tint it once and store the result, so painting only scales the finished image. A null
 * image is allowed in both widgets: the icon then paints nothing and the round one only its disc.
 */
#include "controls/ui/image_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::controls {
namespace {

// Source-in keeps each pixel's alpha and replaces its colour, so the shape survives only where the
// picture has transparency; a fully opaque one becomes a solid rectangle. The conversion comes
// first because the blend needs an alpha channel to work on.
QImage tint(QImage image, const std::optional<QColor>& color) {
    if (!color || image.isNull()) {
        return image;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), *color);
    return image;
}

}  // namespace

ImageWidget::ImageWidget(QImage image, QSize size, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _image(std::move(image)), _onTap(std::move(onTap)) {
    setFixedSize(size);
    // An icon without a tap lets the mouse through, so it can sit on a button without swallowing
    // its clicks.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

ImageWidget* ImageWidget::showSvg(const QString& asset, QSize size, std::optional<QColor> color,
                                  std::function<void()> onTap, QWidget* parent) {
    const QImage img = SvgAssets::pixmap(asset, size, 2.0).toImage();
    return new ImageWidget(tint(img, color), size, std::move(onTap), parent);
}

ImageWidget* ImageWidget::showImg(const QString& asset, QSize size, std::optional<QColor> color,
                                  std::function<void()> onTap, QWidget* parent) {
    return new ImageWidget(tint(QImage(asset), color), size, std::move(onTap), parent);
}

void ImageWidget::paintEvent(QPaintEvent*) {
    if (_image.isNull()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Contain: the whole picture, centred.
    const QSizeF fitted = QSizeF(_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // A 100x50 picture in a 40x40 widget is fitted to 40x20 and drawn from (0, 10).
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.drawImage(target, _image);
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
    }
}

CircleImage::CircleImage(QImage image, double diameter, double ring, std::optional<QColor> background,
                         QWidget* parent)
    : QWidget(parent),
      _image(std::move(image)),
      _diameter(diameter),
      _ring(ring),
      _background(background.value_or(Theme::current().colors.surface)) {
    // Widget sizes are whole pixels, so a diameter of 35.5 gets a 36 px widget and the disc is not
    // cut off.
    setFixedSize(int(std::ceil(diameter)), int(std::ceil(diameter)));
}

void CircleImage::setImage(QImage image) {
    _image = std::move(image);
    update();
}

// The ring is taken off on both sides: diameter 40 and ring 2 give a 36x36 square at (2, 2).
QRectF CircleImage::imageRect() const {
    return {_ring, _ring, _diameter - 2 * _ring, _diameter - 2 * _ring};
}

void CircleImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(_background);
    p.drawEllipse(QRectF(0, 0, _diameter, _diameter));
    if (_image.isNull()) {
        return;
    }
    // The disc is already painted in full, so clipping the picture to the smaller oval leaves its
    // rim visible as the ring.
    QPainterPath oval;
    oval.addEllipse(imageRect());
    p.setClipPath(oval);
    p.drawImage(imageRect(), _image);
}

}  // namespace vorlen::controls
