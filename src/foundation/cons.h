#pragma once

#include "foundation/rule_bean.h"

#include <QList>
#include <QRegularExpression>

namespace vorlen {

/// The shared expressions that find tags and links in note text, and the rule lists built on
/// them. Each is compiled once, on first use, and kept for the life of the process. White space
/// in them is the full Unicode class (ideographic space U+3000 included), as users type it.
class Cons final {
public:
    [[nodiscard]] static const QRegularExpression& urlPattern1();
    [[nodiscard]] static const QRegularExpression& urlPattern2();
    [[nodiscard]] static const QRegularExpression& getVideoPatterns();
    /// "#" followed by non-blank characters.
    [[nodiscard]] static const QRegularExpression& tagPattern();
    /// A listed top-level domain as a whole word, case-insensitive.
    [[nodiscard]] static const QRegularExpression& domainTLDCheck();

    /// Tag, then the two link patterns.
    [[nodiscard]] static const QList<RuleBean>& patterns();
    /// Video link, then tag.
    [[nodiscard]] static const QList<RuleBean>& patternsVideo();
    /// Video link only.
    [[nodiscard]] static const QList<RuleBean>& patternsOnlyVideo();

    /// The white-space class used in place of "\s" (without the brackets).
    [[nodiscard]] static QString whiteSpaceClass();
};

}  // namespace vorlen
