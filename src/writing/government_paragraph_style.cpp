/*
 * Keeps the tables that tie each paragraph style to its toolbar label, name and header level. The
 * way back from a level searches the style list with the same level table, so the two directions
 * cannot disagree.
 */
#include "writing/government_paragraph_style.h"

namespace vorlen::writing {

// Built once on first use; the reference stays valid until the program's static objects are
// destroyed.
const QList<GovernmentParagraphStyle>& governmentParagraphStyles() {
    static const QList<GovernmentParagraphStyle> all{
        GovernmentParagraphStyle::body, GovernmentParagraphStyle::documentTitle,
        GovernmentParagraphStyle::headingOne, GovernmentParagraphStyle::headingTwo};
    return all;
}

// The digit in a label follows the header level, not the enumerator: headingOne shows "标题2" and
// sets level 2.
QString paragraphStyleLabel(GovernmentParagraphStyle style) {
    switch (style) {
        case GovernmentParagraphStyle::body:
            return QStringLiteral("正文");
        case GovernmentParagraphStyle::documentTitle:
            return QStringLiteral("标题1");
        case GovernmentParagraphStyle::headingOne:
            return QStringLiteral("标题2");
        case GovernmentParagraphStyle::headingTwo:
            return QStringLiteral("标题3");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

int paragraphStyleHeaderLevel(GovernmentParagraphStyle style) {
    switch (style) {
        case GovernmentParagraphStyle::body:
            return 0;
        case GovernmentParagraphStyle::documentTitle:
            return 1;
        case GovernmentParagraphStyle::headingOne:
            return 2;
        case GovernmentParagraphStyle::headingTwo:
            return 3;
    }
    return 0;
}

QString paragraphStyleName(GovernmentParagraphStyle style) {
    switch (style) {
        case GovernmentParagraphStyle::body:
            return QStringLiteral("body");
        case GovernmentParagraphStyle::documentTitle:
            return QStringLiteral("documentTitle");
        case GovernmentParagraphStyle::headingOne:
            return QStringLiteral("headingOne");
        case GovernmentParagraphStyle::headingTwo:
            return QStringLiteral("headingTwo");
    }
    return {};
}

// Level 3 gives headingTwo; 0, negative levels and 4 or more match nothing and fall back to body.
GovernmentParagraphStyle paragraphStyleOfLevel(int headerLevel) {
    for (GovernmentParagraphStyle s : governmentParagraphStyles()) {
        if (s != GovernmentParagraphStyle::body && paragraphStyleHeaderLevel(s) == headerLevel) {
            return s;
        }
    }
    return GovernmentParagraphStyle::body;
}

}  // namespace vorlen::writing
