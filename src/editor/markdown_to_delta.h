#pragma once

#include "editor/delta.h"
#include "editor/embed_catalogue.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vorlen::editor {

/// Markdown to Delta with the application's passes around the parser: zero-width clean-up,
/// protected bracket list items, tables cut out into placeholders, images/citations/footnotes
/// removed; afterwards unparsed bold, LaTeX embeds, table embeds and the brackets restored.
class MarkdownToDelta final {
public:
    struct CutTable {
        int index = 0;
        TableData data;
    };
    struct TableCut {
        QString processedText;
        QList<CutTable> tables;
    };
    struct Protected {
        QString processedText;
        QStringList items;  // whole matched lines, in order of appearance
    };

    /// The whole-document form: numbered line starts become "1、"; no retain.
    [[nodiscard]] static Delta markdownToDeltaIsolate(const QString& markdown);
    /// The paste form: a retain of `extentOffset` followed by the converted content.
    [[nodiscard]] static Delta pasteConversion(const QString& markdown, int extentOffset);

    [[nodiscard]] static Protected protectNonCheckboxLists(const QString& text);
    [[nodiscard]] static Delta restoreProtectedItems(Delta delta, const QStringList& items);
    /// `alwaysLeadingBreak`: the paste form writes a line break before every placeholder; the
    /// public form (image text) only when the table does not start the text.
    [[nodiscard]] static TableCut preprocessTables(const QString& text, bool alwaysLeadingBreak = true);
    [[nodiscard]] static bool isValidTable(const QString& run);
    [[nodiscard]] static std::optional<TableData> parseMarkdownTable(const QString& run);
    [[nodiscard]] static QString removeCodeBlocks(const QString& text);
    [[nodiscard]] static Delta insertTables(Delta delta, const QList<CutTable>& tables);
    [[nodiscard]] static Delta processUnparsedBold(Delta delta);
    [[nodiscard]] static Delta processCheckboxInDelta(Delta delta);
    [[nodiscard]] static QString placeholder(int index);
};

}  // namespace vorlen::editor
