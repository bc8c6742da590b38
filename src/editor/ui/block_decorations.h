#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;
class QTextDocument;

namespace vorlen::editor {

class RichTextController;

/// Paints what the text document has no structure for: list markers, check boxes and quote bars.
void paintBlockDecorations(QPainter& painter, const QTextDocument* document, const QRectF& clip);
/// The line-break offset of the to-do line whose check box lies under `docPos`.
[[nodiscard]] std::optional<int> checkBoxAt(const QTextDocument* document, QPointF docPos);
/// Flips the to-do line ending at `lineBreak` between "checked" and "unchecked".
void toggleCheckBox(RichTextController* controller, const QTextDocument* document, int lineBreak);

}  // namespace vorlen::editor
