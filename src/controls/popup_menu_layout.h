#pragma once

#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vorlen::controls {

/// Placement of the application's pop-up menu next to the face that opened it.
struct PopupMenuLayout {
    static constexpr double kScreenMargin = 8;
    static constexpr double kMinWidth = 112;
    static constexpr double kMaxWidth = 280;
    static constexpr double kWidthStep = 56;

    /// The anchor: the face's rectangle moved by the caller's offset, in overlay coordinates.
    [[nodiscard]] static QRectF anchor(const QRectF& face, QPointF offset) { return face.translated(offset); }
    /// The largest menu size in an overlay of `overlay` size.
    [[nodiscard]] static QSizeF maxSize(const QSizeF& overlay, const QMarginsF& padding = {});
    /// The menu's top left: the anchor's top, the right edges aligned when the face is nearer the
    /// right side (else the left edges), then kept 8 inside the area nearest the anchor.
    [[nodiscard]] static QPointF position(const QRectF& anchor, const QSizeF& overlay, const QSizeF& menu,
                                          bool rightToLeft = false, const QMarginsF& padding = {},
                                          const QList<QRectF>& areas = {});
    /// Whether the menu grows out of its top-right corner (else top-left).
    [[nodiscard]] static bool growsFromRight(const QRectF& anchor, const QSizeF& overlay,
                                             bool rightToLeft = false);
    /// The natural width of the widest entry rounded up to a multiple of 56, within the limits.
    [[nodiscard]] static double menuWidth(double widestEntry, double minWidth = kMinWidth,
                                          double maxWidth = kMaxWidth);
};

}  // namespace vorlen::controls
