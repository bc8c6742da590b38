// A card's frame laid out from its cached picture must be the frame drawn as shapes, pixel for
// pixel, at every size, look and device ratio the list paints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "notes/ui/card_frame.h"

using vorlen::notes::ui::CardFrameLook;

namespace {

// `shift`: where the painter stands, as the list moves it to a card's row.
QImage painted(const QRect& frame, const CardFrameLook& look, qreal ratio, bool cached, QPoint shift) {
    QImage image(QSize(frame.right() + shift.x() + 20, frame.bottom() + shift.y() + 20) * ratio,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 250, 250));
    QPainter p(&image);
    p.translate(shift);
    if (cached) {
        vorlen::notes::ui::paintCardFrame(p, frame, look);
    } else {
        vorlen::notes::ui::paintCardFrameShapes(p, QRectF(frame), look);
    }
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y);
            const QRgb pb = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                              std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
        }
    }
    return worst;
}

}  // namespace

TEST(CardFrameTest, ThePiecesOfTheCachedPictureEqualTheShapesDrawn) {
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.012);
    QColor deeper(Qt::black);
    deeper.setAlphaF(0.02);
    const QList<CardFrameLook> looks = {{false, shadow, QColor(255, 255, 255), std::nullopt},
                                        {true, deeper, QColor(255, 255, 255), std::nullopt},
                                        {false, shadow, QColor(232, 247, 238), QColor(38, 186, 102)},
                                        {false, shadow, QColor(30, 30, 32), std::nullopt}};
    const QList<QRect> frames = {QRect(9, 6, 25, 25), QRect(9, 6, 596, 57), QRect(12, 8, 300, 431),
                                 QRect(9, 6, 20, 90)};
    for (const QPoint shift : {QPoint(0, 0), QPoint(0, 37), QPoint(3, 121)}) {
        for (const qreal ratio : {1.0, 2.0}) {
            for (int l = 0; l < looks.size(); ++l) {
                for (const QRect& frame : frames) {
                    const QImage cached = painted(frame, looks[l], ratio, true, shift);
                    const QImage shapes = painted(frame, looks[l], ratio, false, shift);
                    // The picture is composited once more than shapes drawn in place, which rounds
                    // a level or two; a misplaced piece differs by far more.
                    EXPECT_LE(largestDifference(cached, shapes), 2)
                        << "look " << l << ", ratio " << ratio << ", frame " << frame.width() << "x"
                        << frame.height() << ", shift " << shift.y();
                }
            }
        }
    }
}
