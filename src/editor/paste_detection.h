#pragma once

#include <QString>

namespace vorlen::editor {

/// What pasted plain text looks like: Markdown by strong or weak signs, a complete pipe table,
/// and whether the application's own Markdown route takes the paste.
class PasteDetection final {
public:
    [[nodiscard]] static bool isProbablyMarkdown(const QString& text);
    /// Strong signs only.
    [[nodiscard]] static bool isDefinitelyMarkdown(const QString& text);
    [[nodiscard]] static bool isCompleteMarkdownTable(const QString& text);
    [[nodiscard]] static QStringList splitTableRow(const QString& line);
    /// True when the text is clearly Markdown or holds LaTeX (so the component's own HTML and
    /// Markdown paste is skipped).
    [[nodiscard]] static bool clipboardPlainShouldDeferOsHtmlMarkdown(const QString& text);
    /// Removes "[citation:N]" marks from texts of 20 characters or more.
    [[nodiscard]] static QString removeCitation(const QString& text);
    /// Longer than 8 characters and holding a formula.
    [[nodiscard]] static bool holdsFormula(const QString& text);
};

}  // namespace vorlen::editor
