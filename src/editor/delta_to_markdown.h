#pragma once

#include "editor/delta.h"

namespace vorlen::editor {

/// Writes a note's Delta as Markdown: block and inline attributes and the application's embeds.
class DeltaToMarkdownConverter final {
public:
    /// Trimmed Markdown; "[转换失败]" when the content cannot be read.
    [[nodiscard]] static QString convert(const Delta& delta);
    /// A table embed's value (map or JSON text) as Markdown lines, or "[表格解析失败]", "[空表格]",
    /// "[表格转换失败]".
    [[nodiscard]] static QString convertTableToMarkdown(const QJsonValue& value);
};

}  // namespace vorlen::editor
