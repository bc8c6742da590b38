#pragma once

// What the parts of the Markdown conversion share: its log category and the tables cut out of a
// text ahead of the parser (markdown_tables.cpp), which the passes (markdown_inline_pass.cpp) put back.

#include "editor/markdown_to_delta.h"

#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcMarkdown)

namespace vorlen::editor::markdown_parts {

// The tables of a conversion: each one's embed, read from the JSON text written for it, or its
// data where it is not written.
struct ConvertedTables {
    QString processedText;
    QList<QJsonObject> embeds;                // by index; empty for a table kept as data
    QList<MarkdownToDelta::CutTable> tables;  // the tables kept as data
};

/// Cuts the tables out of `text` for a conversion, each replaced by its placeholder.
[[nodiscard]] ConvertedTables convertTables(const QString& text);

}  // namespace vorlen::editor::markdown_parts
