#pragma once

#include "editor/delta.h"

namespace vorlen::editor {

/// Parses Markdown (GitHub style: task lists, strikethrough, autolinks, "$" math kept as text)
/// with md4c and maps it to Delta with the editor's standard attributes: "header", "list"
/// (bullet, ordered, checked, unchecked) with "indent", "blockquote", "code-block", inline "bold",
/// "italic", "strike", "link", "code", and {"divider": "hr"} for a thematic break.
class MarkdownParser final {
public:
    [[nodiscard]] static Delta toDelta(const QString& markdown);
    /// The bare md4c parse with no-op callbacks (the floor the conversion is measured against).
    static int bareParse(const QByteArray& utf8);
};

}  // namespace vorlen::editor
