#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vorlen {

/// A label that shows its text literally. Qt guesses rich text from a leading tag, so a name like
/// `<img src="...">` from the server would be rendered (and its picture fetched) by a bare label.
[[nodiscard]] QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
[[nodiscard]] inline QLabel* plainLabel(QWidget* parent) {
    return plainLabel(QString(), parent);
}
/// A label for our own markup only: whatever outside text goes into it is escaped first.
[[nodiscard]] QLabel* richLabel(const QString& html = {}, QWidget* parent = nullptr);
/// `text` as a tool tip that shows literally (tool tips always guess the format).
[[nodiscard]] QString plainToolTip(const QString& text);

}  // namespace vorlen
