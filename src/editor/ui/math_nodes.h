#pragma once

#include <QString>

#include <vector>

namespace vorlen::editor::math {

/// Spacing class of an atom (TeX's ord, op, bin, rel, open, close, punct, inner).
enum class Atom { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

/// The alphabet a symbol is drawn in.
enum class Alphabet {
    Default,
    Roman,
    Italic,
    Bold,
    BlackboardBold,
    Calligraphic,
    SansSerif,
    Monospace,
    Text
};

/// One node of a parsed formula.
struct Node {
    enum class Kind { Row, Symbol, Frac, Sqrt, Scripts, LeftRight, Matrix, Space, Accent, Text, BigOp };
    Kind kind = Kind::Row;
    QString text;   // symbol text, delimiters ("(" + ")"), accent or environment name
    QString text2;  // right delimiter of LeftRight
    Atom atom = Atom::Ord;
    Alphabet alphabet = Alphabet::Default;
    bool limits = false;     // big operator: limits above and below in display style
    bool hasBar = true;      // fraction: false for binomials
    double em = 0;           // Space: width in em
    std::vector<Node> kids;  // Row: items; Frac: num, den; Sqrt: body[, index]; Scripts: base, sub, sup;
                             // LeftRight: body; Matrix: rows (Rows of cell Rows); Accent: body
    bool hasSub = false;
    bool hasSup = false;
    bool hasIndex = false;
};

/// Deepest nesting of groups, commands and environments a formula may have: far beyond any real
/// formula, and shallow enough for the reader and the typesetter on a 1 MiB thread stack.
inline constexpr int kMaxNesting = 256;

/// Parses TeX math; on failure (a formula nested deeper than `kMaxNesting` included) returns
/// false and a message.
bool parseTex(const QString& source, Node& out, QString& error);

/// The Unicode text of a symbol command ("alpha" → "α"), with its atom class.
struct SymbolInfo {
    QString text;
    Atom atom = Atom::Ord;
};
[[nodiscard]] const SymbolInfo* symbolFor(const QString& command);
/// Big operators ("sum", "int") and named operators ("sin", "lim").
struct OperatorInfo {
    QString text;
    bool isNamed = false;  // drawn as upright text
    bool limits = false;   // limits above and below in display style
};
[[nodiscard]] const OperatorInfo* operatorFor(const QString& command);
/// A character in an alphabet (mathematical alphanumeric symbols).
[[nodiscard]] QString styledChar(QChar c, Alphabet alphabet);

}  // namespace vorlen::editor::math
