#pragma once

#include <QColor>
#include <QPixmap>

namespace vorlen::detail::ui {

/// The detail view's play and pause marks, pictures of the icon table: the mark at `size` in
/// `colour` (pause while the audio plays, else play).
[[nodiscard]] QPixmap playMark(bool pause, int size, const QColor& colour, qreal devicePixelRatio);

/// The voice card's play button face, 48 square: the accent green at 10 % with corners of 6, in
/// its centre a 36 circle (filled with the accent green unless `hollow`) holding the white 22 mark.
[[nodiscard]] QPixmap playButtonFace(bool pause, bool hollow, qreal devicePixelRatio);

/// A chevron of `size` in `colour`, pointing down, or up when `up`.
[[nodiscard]] QPixmap chevron(bool up, int size, const QColor& colour, qreal devicePixelRatio);

}  // namespace vorlen::detail::ui
