#pragma once

#include <QStringView>

namespace vorlen::assistant {

/// Where the settled part of a growing Markdown answer ends: the start of a line after a blank
/// line, such that converting the text before it and the text after it apart gives what
/// converting the whole gives. `hard` when the text before ends in a line that no later text can
/// join in the conversion (a heading, a closed fence, a rule); a soft end also needs a text free
/// of formula marks, since a formula can run from one paragraph into the next.
struct SettledEnd {
    qsizetype at = 0;  // 0: nothing is settled
    bool hard = false;
};

/// The last settled end in `text` (which starts at a settled end, outside any open block).
/// `softAllowed`: whether ends after plain paragraphs count.
[[nodiscard]] SettledEnd lastSettledEnd(QStringView text, bool softAllowed);

/// Whether `text` holds what a formula needs (a backslash, a dollar sign, a numeric character
/// reference, or a brace with a script mark).
[[nodiscard]] bool hasFormulaMarks(QStringView text);

/// Whether a part of `text` can change the conversion of a distant paragraph: a link reference
/// definition, or the converter's own bracket marker written out.
[[nodiscard]] bool refersAcrossParagraphs(QStringView text);

}  // namespace vorlen::assistant
