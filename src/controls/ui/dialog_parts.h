#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vorlen::controls::dialog_parts {

/// A wrapping label in the given size, weight and colour.
[[nodiscard]] QLabel* text(const QString& text, int px, QFont::Weight weight, const QColor& color,
                           QWidget* parent);
/// An asset icon `width` wide (square).
[[nodiscard]] QLabel* icon(const QString& asset, int width, QWidget* parent);
/// A flat icon button with the hand cursor.
[[nodiscard]] QPushButton* iconButton(const QString& asset, int width, QWidget* parent);
/// Gives `card` a white rounded face (painted by the palette, no style sheet).
void paintWhiteCard(QWidget* card, int radius);

}  // namespace vorlen::controls::dialog_parts
