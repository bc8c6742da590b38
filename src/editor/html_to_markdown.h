#pragma once

#include <QString>

namespace vorlen::editor {

/// HTML fragment to Markdown (headings, emphasis, strike, code, links, images, lists, quotes,
/// rules and pipe tables), parsed with gumbo. Scripts and styles are dropped.
class HtmlToMarkdown final {
public:
    [[nodiscard]] static QString convert(const QString& html);
};

}  // namespace vorlen::editor
