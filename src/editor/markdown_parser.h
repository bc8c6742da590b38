#pragma once

#include "editor/delta.h"

namespace vorlen::editor {

/// Receives operations one at a time, in document order.
class DeltaSink {
public:
    virtual ~DeltaSink() = default;
    virtual void accept(DeltaOp&& op) = 0;
    /// No further operations follow.
    virtual void finish() {}
};

/// Parses Markdown (GitHub style: task lists, strikethrough, autolinks, "$" math kept as text)
/// with md4c and maps it to Delta with the editor's standard attributes: "header", "list"
/// (bullet, ordered, checked, unchecked) with "indent", "blockquote", "code-block", inline "bold",
/// "italic", "strike", "link", "code", and {"divider": "hr"} for a thematic break.
class MarkdownParser final {
public:
    [[nodiscard]] static Delta toDelta(const QString& markdown);
    /// The same operations handed to `sink` as they are completed (adjacent text inserts with
    /// equal attributes already merged), then `finish()`.
    static void parse(const QString& markdown, DeltaSink& sink);
    /// The bare md4c parse with no-op callbacks (the floor the conversion is measured against).
    static int bareParse(const QByteArray& utf8);
};

}  // namespace vorlen::editor
