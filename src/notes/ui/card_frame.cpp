#include "notes/ui/card_frame.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <tuple>

namespace vorlen::notes::ui {

namespace {

constexpr int kRadius = 8;
// Reach of the corner pieces inside the frame: the rounded corner, lowered by the hovered shadow's
// drop (its top rings curve down to kRadius + 3), and a pixel of antialiasing.
constexpr int kInside = kRadius + 3 + 2;
constexpr int kCachedLooks = 16;

// Under the pointer the card is raised: a wider shadow, dropped 3 below it, that fills the
// margin under the card (8) and the room at its sides.
int rings(const CardFrameLook& look) {
    return look.hovered ? 5 : 2;
}

int drop(const CardFrameLook& look) {
    return look.hovered ? 3 : 0;
}

// How far the shadow reaches outside the frame, on each side.
QMargins outside(const CardFrameLook& look) {
    const int r = rings(look);
    Q_ASSERT(r - drop(look) == kFrameShadowAbove);
    return {r, r - drop(look), r, r + drop(look)};
}

struct LookKey {
    bool hovered;
    QRgb shadow, fill, border;
    bool bordered;
    qreal ratio;
    bool operator==(const LookKey&) const = default;
};

size_t qHash(const LookKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.hovered, k.shadow, k.fill, k.border, k.bordered, k.ratio);
}

// The frame of a (2 * kInside + 1)-pixel square with its shadow around it, at the device's ratio.
const QImage& picture(const CardFrameLook& look, qreal ratio) {
    static QHash<LookKey, QImage> cache;
    const LookKey key{look.hovered,
                      look.shadow.rgba(),
                      look.fill.rgba(),
                      look.border.value_or(QColor()).rgba(),
                      look.border.has_value(),
                      ratio};
    auto it = cache.find(key);
    if (it != cache.end()) {
        return *it;
    }
    if (cache.size() >= kCachedLooks) {
        cache.clear();  // themes and skins come and go; the few looks of a screen are drawn again
    }
    const QMargins m = outside(look);
    const int side = 2 * kInside + 1;
    const QSize size(side + m.left() + m.right(), side + m.top() + m.bottom());
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintCardFrameShapes(p, QRectF(m.left(), m.top(), side, side), look);
    }
    return *cache.insert(key, image);
}

}  // namespace

void paintCardFrameShapes(QPainter& p, const QRectF& frame, const CardFrameLook& look) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.shadow);
    const int dy = drop(look);
    for (int i = rings(look); i >= 1; --i) {
        p.drawRoundedRect(frame.adjusted(-i, -i + dy, i, i + dy), kRadius + i, kRadius + i);
    }
    p.setBrush(look.fill);
    if (look.border) {
        p.setPen(QPen(*look.border, 1));
        p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    } else {
        p.drawRoundedRect(frame, kRadius, kRadius);
    }
    p.restore();
}

void paintCardFrame(QPainter& p, const QRect& frame, const CardFrameLook& look) {
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Only whole device pixels keep the pieces seamless; anything else is drawn as shapes. The list
    // moves its painter to each card's row: a shift by whole pixels keeps them whole.
    const QTransform& t = p.transform();
    const bool wholeShift =
        t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    const bool wholePixels = std::abs(ratio - std::round(ratio)) < 1e-6 && wholeShift &&
                             frame.width() > 2 * kInside && frame.height() > 2 * kInside;
    if (!wholePixels) {
        paintCardFrameShapes(p, QRectF(frame), look);
        return;
    }
    const QImage& image = picture(look, ratio);
    const QMargins m = outside(look);
    // Logical columns and rows of the picture: outer corner, the straight pixel, outer corner.
    const int side = 2 * kInside + 1;
    const int xs[] = {0, m.left() + kInside, m.left() + kInside + 1, side + m.left() + m.right()};
    const int ys[] = {0, m.top() + kInside, m.top() + kInside + 1, side + m.top() + m.bottom()};
    const QRect outer = frame.marginsAdded(m);
    const int tx[] = {outer.left(), frame.left() + kInside, frame.right() + 1 - kInside, outer.right() + 1};
    const int ty[] = {outer.top(), frame.top() + kInside, frame.bottom() + 1 - kInside, outer.bottom() + 1};
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRect target(QPoint(tx[col], ty[row]), QPoint(tx[col + 1] - 1, ty[row + 1] - 1));
            const QRectF source(xs[col] * ratio, ys[row] * ratio, (xs[col + 1] - xs[col]) * ratio,
                                (ys[row + 1] - ys[row]) * ratio);
            p.drawImage(QRectF(target), image, source);
        }
    }
    p.restore();
}

}  // namespace vorlen::notes::ui
