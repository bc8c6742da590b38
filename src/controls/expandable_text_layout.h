#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

namespace vorlen::controls {

/// Where the expandable text places its two parts, from the text's full height and the expand
/// control's height (none: that part is absent).
struct ExpandableTextGeometry {
    static constexpr double kMaxCollapsedHeight = 150;

    double textHeight = 0;
    bool overflow = false;
    double height = 0;
    /// The text is painted clipped to this rectangle (empty: nothing painted).
    QRectF textClip;
    /// The control's offset and whether it is painted and hit.
    QPointF buttonOffset;
    bool buttonShown = false;
    double buttonHeight = 0;
    double buttonWidth = 0;

    /// Lays out a text of `textHeight` (none: no text) and a control of `buttonSize`.
    [[nodiscard]] static ExpandableTextGeometry layout(double width, std::optional<double> textHeight,
                                                       std::optional<QSizeF> buttonSize, bool expanded,
                                                       double maxCollapsedHeight = kMaxCollapsedHeight);

    enum class Hit { nothing, button, text };
    /// What a position inside the layout reaches.
    [[nodiscard]] Hit hitTest(QPointF pos) const;

    bool expanded = false;
    bool hasText = false;
    double maxCollapsed = kMaxCollapsedHeight;
};

}  // namespace vorlen::controls
