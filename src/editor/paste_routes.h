#pragma once

#include "editor/clipboard_source.h"
#include "editor/delta.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

class RichTextController;

/// The paste routes: Markdown converted at the caret, HTML through Markdown, plain text with
/// "#" tag runs, and the smart paste that picks one from the clipboard's content.
class PasteRoutes final {
public:
    /// Markdown-like or formula text goes the Markdown route, else it replaces the selection.
    static void pasteText(const QString& text, RichTextController& controller);
    /// Converts and composes at the caret; the caret ends after the inserted text.
    static void pasteMarkdownText(const QString& text, RichTextController& controller);
    static void pasteTextWithTags(const QString& text, RichTextController& controller);
    /// Reads the clipboard and starts the fitting route; an empty `plainText` means none given.
    static QCoro::Task<> smartPaste(RichTextController& controller, ClipboardSource* source,
                                    QString plainText);
    static void pasteHtmlText(const QString& html, RichTextController& controller);

    [[nodiscard]] static QString preprocessHtmlForBold(const QString& html);
    [[nodiscard]] static QString unescapeMarkdownFromHtml(const QString& markdown);
    /// Lengths of the text inserts only (embeds count 0).
    [[nodiscard]] static int insertedTextLength(const Delta& delta);
};

}  // namespace vorlen::editor
