#pragma once

#include "editor/delta.h"

#include <QString>

namespace vorlen::editor {

/// What an official document (公文) may hold and how it is held as a Delta: text inserts only,
/// "bold"/"italic" true inline, "header" 1 to 3 on line ends (level 1 centred), a final "\n".
/// The first-line indent of a body paragraph is two U+3000 at its start, carried by the editor
/// and the read-only display and never by the stored or exported form. Every operation is pure.
class GovernmentDocumentPolicy final {
public:
    GovernmentDocumentPolicy() = delete;

    /// The two ideographic spaces that indent a body paragraph's first line.
    static inline const QString kIndent = QStringLiteral("\u3000\u3000");
    /// Stands for a Markdown image without alternative text.
    static inline const QString kImageText = QStringLiteral("[图片]");
    /// Stands for any embed.
    static inline const QString kUnsupportedText = QStringLiteral("[暂不支持的内容]");

    /// The generated Markdown as a normal-form Delta without indents.
    [[nodiscard]] static Delta fromMarkdown(const QString& markdown);
    /// Any Delta reduced to the normal form (an indent present stays as ordinary text).
    [[nodiscard]] static Delta normalizeDelta(const Delta& delta);
    /// The normal form with the indent at the start of every non-blank body paragraph.
    [[nodiscard]] static Delta withParagraphFirstLineIndent(const Delta& delta);
    /// The normal form with the first indent taken out of every body paragraph.
    [[nodiscard]] static Delta withoutParagraphFirstLineIndent(const Delta& delta);
    /// The same operations without any "align" attribute (the stored form).
    [[nodiscard]] static Delta withoutLineAlignment(const Delta& delta);
    /// The normal form without blank body paragraphs, with indents.
    [[nodiscard]] static Delta forReadOnlyDisplay(const Delta& delta);

    /// The Markdown with the constructs an official document does not have made plain text.
    [[nodiscard]] static QString flattenUnsupportedMarkdown(const QString& markdown);
    /// The header level 1..3 a "header" attribute value gives, 0 for none.
    [[nodiscard]] static int headerLevel(const QJsonValue& value);
};

}  // namespace vorlen::editor
