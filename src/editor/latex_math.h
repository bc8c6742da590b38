#pragma once

#include "editor/delta.h"

#include <QList>

namespace vorlen::editor {

/// One formula found in a text: [start, end) in UTF-16 code units.
struct LatexMathMatch {
    QString text;
    int start = 0;
    int end = 0;
    bool operator==(const LatexMathMatch&) const = default;
};

/// One piece of a split text: a formula or ordinary text.
struct LatexTextPart {
    QString text;
    bool isLatex = false;
    bool operator==(const LatexTextPart&) const = default;
};

/// Finds LaTeX formulas in plain text with nine patterns (compiled once), earlier patterns first.
class LatexMathDetector final {
public:
    [[nodiscard]] static bool containsLatexMath(const QString& text);
    /// Sorted by start, never overlapping.
    [[nodiscard]] static QList<LatexMathMatch> extractLatexMath(const QString& text);
};

/// Splits text at formulas and turns formulas in a Delta's text inserts into "latex-math" embeds.
class LatexMathHandler final {
public:
    [[nodiscard]] static QList<LatexTextPart> splitTextWithLatexMath(const QString& text);
    [[nodiscard]] static Delta processLatexMathInDelta(Delta delta);
    /// What a text holds that some formula needs, one bit each: a text without any holds none.
    enum FormulaMark : unsigned { kBackslash = 1, kDollar = 2, kBraceAndScript = 4 };
    /// Appends `op` to `out`: a text insert split at its formulas, anything else as it is.
    static void splitInsert(DeltaOp&& op, QList<DeltaOp>& out);
    /// The same for a text insert whose formula marks are known already (patterns needing a
    /// mark it lacks are not tried).
    static void splitInsert(DeltaOp&& op, unsigned formulaMarks, QList<DeltaOp>& out);
    /// The formula's source without its outer delimiters.
    [[nodiscard]] static QString cleanLatexContent(const QString& matched);
};

/// LaTeX source as one readable line with Unicode symbols.
class AdvancedMathProcessor final {
public:
    [[nodiscard]] static QString convertLatexToReadable(const QString& latex);
};

}  // namespace vorlen::editor
