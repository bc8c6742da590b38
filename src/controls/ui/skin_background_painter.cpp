/*
 * Paints a resolved skin in layers: the gradient or plain colour, then the pictures in list order,
 * then the veil, which so darkens the pictures too. Each picture is looked up in the cache by its
 * url, clipped to its own box and either tiled or drawn into the rectangle from skinPictureRect().
 */
#include "controls/ui/skin_background_painter.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "controls/skin_picture_cache.h"
#include "foundation/theme.h"

namespace vorlen::controls {
namespace {

// Maps an alignment of -1 to 1 on each axis to a point: across a width of 200 from 0, -1 gives 0,
// 0 gives 100 and 1 gives 200.
QPointF pointAt(const QRectF& r, BoxAlignment a) {
    return {r.left() + r.width() * (a.x() + 1) / 2, r.top() + r.height() * (a.y() + 1) / 2};
}

void paintPicture(QPainter& painter, const QRectF& layer, const SkinImage& image,
                  SkinPictureCache* pictures) {
    if (!image.skinUrl || image.skinUrl->isEmpty() || !pictures) {
        return;
    }
    const QImage picture = pictures->picture(*image.skinUrl);
    if (picture.isNull()) {
        return;
    }
    const QRectF box = skin_background::pictureBox(image, layer);
    painter.save();
    // Intersecting keeps a clip the caller has set, such as PageBackground's rounded corners;
    // replacing it would paint over them.
    painter.setClipRect(box, Qt::IntersectClip);
    if (image.skinAdaptation == SkinAdaptation::repeat) {
        // Tiling bypasses skinPictureRect(), so the picture's scale and alignment play no part
        // here.
        painter.drawTiledPixmap(box, QPixmap::fromImage(picture));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(skinPictureRect(image, QSizeF(picture.size()), box), picture);
    }
    painter.restore();
}

}  // namespace

QRectF skinPictureRect(const SkinImage& image, const QSizeF& pixelSize, const QRectF& box) {
    // The scale divides the pixel size: 300 x 200 at scale 2 counts as 150 x 100. A missing, zero
    // or negative scale counts as 1.
    const double scale = image.scale && *image.scale > 0 ? *image.scale : 1.0;
    const QSizeF natural = pixelSize / scale;
    QSizeF size = natural;
    // Leaves before the divisions below, which need a width and height above zero.
    if (natural.isEmpty()) {
        return {};
    }
    const double fitW = box.width() / natural.width();
    const double fitH = box.height() / natural.height();
    // A natural size of 150 x 100 in a 300 x 300 box gives fitW 2 and fitH 3: contain makes it 300
    // x 200, cover 450 x 300, and scaleDown leaves it as it is. Without an adaptation, contain
    // applies.
    switch (image.skinAdaptation.value_or(SkinAdaptation::contain)) {
        case SkinAdaptation::fill:
            size = box.size();
            break;
        case SkinAdaptation::contain:
            size = natural * std::min(fitW, fitH);
            break;
        case SkinAdaptation::cover:
            size = natural * std::max(fitW, fitH);
            break;
        case SkinAdaptation::fitWidth:
            size = natural * fitW;
            break;
        case SkinAdaptation::fitHeight:
            size = natural * fitH;
            break;
        case SkinAdaptation::scaleDown:
            size = natural * std::min(1.0, std::min(fitW, fitH));
            break;
        case SkinAdaptation::none:
        case SkinAdaptation::repeat:
            break;
    }
    // The position counts only for a full-width picture; any other is centred in its box.
    const BoxAlignment at =
        image.isFullWidth ? skin_background::pictureAlignment(image.position) : BoxAlignment(0, 0);
    return skin_background::alignedRect(size, box, at);
}

void paintSkinImages(QPainter& painter, const QRectF& rect, const QList<SkinImage>& images,
                     SkinPictureCache* pictures) {
    for (const SkinImage& image : images) {
        paintPicture(painter, rect, image, pictures);
    }
}

void paintSkinBackground(QPainter& painter, const QRectF& rect, const SkinBackground& b,
                         SkinPictureCache* pictures) {
    if (b.useGradient) {
        QLinearGradient g(pointAt(rect, b.gradientStart), pointAt(rect, b.gradientEnd));
        g.setSpread(QGradient::PadSpread);
        for (qsizetype i = 0; i < b.config.gradientColors.size(); ++i) {
            // A colour without a stop of its own goes to 0. The clamp matters because QGradient
            // ignores positions outside 0 to 1.
            const double at = i < b.config.gradientStops.size() ? b.config.gradientStops.at(i) : 0.0;
            g.setColorAt(std::clamp(at, 0.0, 1.0), b.config.gradientColors.at(i));
        }
        // A gradient whose start and end meet (the centre) shows its first colour.
        if (b.gradientStart == b.gradientEnd) {
            painter.fillRect(rect, b.config.gradientColors.first());
        } else {
            painter.fillRect(rect, g);
        }
    } else {
        painter.fillRect(rect, b.plainColor);
    }
    paintSkinImages(painter, rect, b.config.images, pictures);
    if (b.veil) {
        painter.fillRect(rect, Theme::current().colors.skinDarkVeil);
    }
}

}  // namespace vorlen::controls
