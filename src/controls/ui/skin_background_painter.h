#pragma once

#include <QRectF>

#include "controls/skin_background.h"

class QPainter;
class QImage;

namespace vorlen::controls {

class SkinPictureCache;

/// Paints a note's skin into `rect`: the plain colour or gradient, the pictures in their boxes
/// and, in a dark theme, the 10 % black veil. Pictures not loaded yet are left out.
void paintSkinBackground(QPainter& painter, const QRectF& rect, const SkinBackground& background,
                         SkinPictureCache* pictures);
/// Paints only the pictures (the share page's layer under its content).
void paintSkinImages(QPainter& painter, const QRectF& rect, const QList<SkinImage>& images,
                     SkinPictureCache* pictures);
/// Where a picture of `pixelSize` lands inside `box` for its fit, scale and alignment.
[[nodiscard]] QRectF skinPictureRect(const SkinImage& image, const QSizeF& pixelSize, const QRectF& box);

}  // namespace vorlen::controls
