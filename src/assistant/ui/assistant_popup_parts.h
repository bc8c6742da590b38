#pragma once

// What the assistant's popups (assistant_popups_view.h) share in their build: the header row with
// its title and close button, the thin divider, and the panel's rounded face.

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace vorlen::assistant::ui::popup_parts {

/// A row with `title` on the left and a close button on the right that calls `close`.
[[nodiscard]] QWidget* headerRow(const QString& title, int titlePx, int closePx, QWidget* parent,
                                 std::function<void()> close);
/// A one-pixel line in the theme's divider colour.
[[nodiscard]] QWidget* divider(QWidget* parent);
/// The panel's face: `fill`, rounded corners and the popup border (the panel has its object name).
void panelLook(QWidget* panel, const QColor& fill);

}  // namespace vorlen::assistant::ui::popup_parts
