#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vorlen::editor {

/// Where a pop-up of `popup` size goes next to the caret on a screen of `screen` size: below the
/// caret when it fits (else above), 30 px left of it, kept 8 px inside the edges.
[[nodiscard]] QPointF caretOverlayPosition(QSizeF screen, QSizeF popup, std::optional<QRectF> caretRect,
                                           std::optional<QPointF> fallback);

}  // namespace vorlen::editor
