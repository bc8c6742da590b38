#pragma once

#include <QColor>
#include <QRect>

#include <optional>

class QPainter;

namespace vorlen::notes::ui {

/// How a card's frame looks: its soft shadow (rings of `shadow`, lowered under the pointer), its
/// fill and, when ticked in a batch, its border.
struct CardFrameLook {
    bool hovered = false;
    QColor shadow;
    QColor fill;
    std::optional<QColor> border;
    bool operator==(const CardFrameLook&) const = default;
};

/// How far a frame's shadow reaches above the frame, at rest and under the pointer alike (the
/// deeper shadow is lowered by as much as it grows): what a card draws above its own row.
constexpr int kFrameShadowAbove = 2;

/// Paints a card's frame with its shadow. The frame is the same at every size but for the straight
/// runs between its corners, so it is drawn once per look into a small picture whose nine pieces
/// are laid out around `frame` (corners as drawn, edges stretched along, the middle filled): a few
/// copies in place of several antialiased rounded shapes per card and frame.
void paintCardFrame(QPainter& p, const QRect& frame, const CardFrameLook& look);
/// The same frame drawn as shapes, as the picture is drawn.
void paintCardFrameShapes(QPainter& p, const QRectF& frame, const CardFrameLook& look);

}  // namespace vorlen::notes::ui
