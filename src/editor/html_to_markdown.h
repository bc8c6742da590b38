#pragma once

#include <QString>

namespace vorlen::editor {

/// HTML fragment to Markdown (headings, emphasis, strike, code, links, images, lists, quotes,
/// rules and pipe tables), parsed with gumbo. Scripts and styles are dropped.
class HtmlToMarkdown final {
public:
    /// The deepest element nesting converted. Pasted HTML comes from any web page, and both
    /// gumbo's tree building (quadratic in the depth) and the walker (recursive) suffer from more.
    static constexpr int kMaxDepth = 256;

    /// The Markdown of `html`; empty when it nests deeper than `kMaxDepth` (callers then paste
    /// the fragment's plain text).
    [[nodiscard]] static QString convert(const QString& html);
};

}  // namespace vorlen::editor
