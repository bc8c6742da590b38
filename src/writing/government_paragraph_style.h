#pragma once

#include <QList>
#include <QString>

namespace vorlen::writing {

/// The four paragraph styles of the official-document editor, in toolbar order.
enum class GovernmentParagraphStyle { body, documentTitle, headingOne, headingTwo };

[[nodiscard]] const QList<GovernmentParagraphStyle>& governmentParagraphStyles();
/// "正文", "标题1", "标题2", "标题3".
[[nodiscard]] QString paragraphStyleLabel(GovernmentParagraphStyle style);
/// The header level the style sets; 0 for body text.
[[nodiscard]] int paragraphStyleHeaderLevel(GovernmentParagraphStyle style);
/// The value's name ("body", "documentTitle", ...), for the segments' object names.
[[nodiscard]] QString paragraphStyleName(GovernmentParagraphStyle style);
/// The style a line of this header level shows (body when none matches).
[[nodiscard]] GovernmentParagraphStyle paragraphStyleOfLevel(int headerLevel);

}  // namespace vorlen::writing
