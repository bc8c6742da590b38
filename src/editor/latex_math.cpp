/*
 * Finds LaTeX formulas in text, turns them into embeds of a delta, and rewrites LaTeX source as
 * readable Unicode text. Detection works in layers: marksOf notes which telling characters a text
 * holds, extractIn runs the patterns those marks allow and keeps spans that do not overlap, and
 * extract keeps formulas out of table placeholders and sorts the spans. Both the string results
 * and the delta splitting are cut from these spans. The readable conversion is a separate chain
 * whose order matters, as its last step deletes the commands still left. The pattern and symbol
 * tables are built on first use and then shared.
 */
#include "editor/latex_math.h"

#include "editor/embed_catalogue.h"
#include "editor/text_patterns.h"

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>

namespace vorlen::editor {

namespace {

// A formula's place in its text: [start, end) in UTF-16 code units.
struct Span {
    int start = 0;
    int end = 0;
};
// Room for the formulas of one text insert without allocating.
using Spans = QVarLengthArray<Span, 8>;
// Appends the matches of one pattern over a text, left to right.
using Matcher = std::function<void(const QString&, Spans&)>;

// All expressions here are built through this function, so jsPattern is applied to each. They live
// in static tables and run many times, which is why the optimizing is done up front.
QRegularExpression compile(const QString& pattern,
                           QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
    QRegularExpression re(jsPattern(pattern), options);
    re.optimize();
    return re;
}

// The returned function holds its own copy of the expression and can outlive this call. Positions
// are UTF-16 units, as in Span.
Matcher regexMatcher(const QString& pattern) {
    const QRegularExpression re = compile(pattern);
    return [re](const QString& text, Spans& out) {
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out.append({int(m.capturedStart()), int(m.capturedEnd())});
        }
    };
}

// Narrower than QChar's letter test on purpose of the syntax: the patterns take a-z and A-Z as
// command letters, so an accented letter after a backslash starts no command.
bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// "open [^open close]* \\[a-zA-Z]+ [^...]* close" scanned left to right: a group from an opening
// character to the first closing one with a backslash command inside. Exact for the bracket
// pattern (no brackets inside) and for the parenthesis pattern (no ")" inside, "(" allowed),
// in linear time where the backtracking form is quadratic.
Matcher groupMatcher(QChar open, QChar close, bool openAllowedInside) {
    // In "[\pi]" the opening character is at 0, the next stop at 4 and the next command at 1,
    // which lies before the stop, so the span is [0, 5). A group ends at the first closing
    // character: "(f(\pi))" gives "(f(\pi)".
    return [=](const QString& text, Spans& out) {
        // Both tables have n + 1 entries and use n for "none", so looking up i + 1 is valid even
        // at the last character.
        const int n = int(text.size());
        // nextStop[i]: first index >= i holding `close` (or a forbidden `open`), else n.
        QList<int> nextStop(n + 1, n);
        QList<int> nextCommand(n + 1, n);  // first backslash at >= i followed by a letter
        // Runs from the right, because each entry either names its own index or copies its right
        // neighbour.
        for (int i = n - 1; i >= 0; --i) {
            const QChar c = text.at(i);
            nextStop[i] = (c == close || (!openAllowedInside && c == open)) ? i : nextStop[i + 1];
            nextCommand[i] = (c == QLatin1Char('\\') && i + 1 < n && isAsciiLetter(text.at(i + 1)))
                                 ? i
                                 : nextCommand[i + 1];
        }
        int i = 0;
        while (i < n) {
            if (text.at(i) != open) {
                ++i;
                continue;
            }
            const int stop = nextStop[i + 1];
            // The stop may be another opening character in the bracket form, so it is compared
            // with the closing one. In "[a [\pi]" the first bracket fails this way and the second
            // one matches.
            if (stop < n && text.at(stop) == close && nextCommand[i + 1] < stop) {
                out.append({i, stop + 1});
                // Goes on behind the group, so the spans of one matcher never overlap.
                i = stop + 1;
            } else {
                // Moves on by a single character, since a later opening character may still start
                // a group.
                ++i;
            }
        }
    };
}

// "\$\$[^$]*\$\$" (display) and "\$[^$\n]*\$" (inline) found left to right exactly as the
// regular expressions find them: a match from a "$" (or "$$") runs to the next "$" (or "$$").
Matcher dollarMatcher(bool display) {
    return [display](const QString& text, Spans& out) {
        const int n = int(text.size());
        const int mark = display ? 2 : 1;
        // Checks the range itself, so callers may ask about the position just past the end.
        auto isDollar = [&](int at) { return at < n && text.at(at) == QLatin1Char('$'); };
        int from = 0;
        while (from < n) {
            const int at = int(text.indexOf(QLatin1Char('$'), from));
            if (at < 0) {
                break;
            }
            // A lone dollar sign cannot open a display formula, so the search goes on at the next
            // character.
            if (display && !isDollar(at + 1)) {
                from = at + 1;
                continue;
            }
            int end = at + mark;
            // Stops at the first dollar sign of any kind. A display formula may run over several
            // lines, an inline one ends its attempt at a newline.
            while (end < n && text.at(end) != QLatin1Char('$') &&
                   (display || text.at(end) != QLatin1Char('\n'))) {
                ++end;
            }
            // A display formula needs two dollar signs at the stop. In "$$a$b$$" it stops at the
            // single one after "a" and fails, as the expression without inner dollar signs would.
            if (isDollar(end) && (!display || isDollar(end + 1))) {
                out.append({at, end + mark});
                // The closing mark is used up and cannot open the next formula.
                from = end + mark;
            } else {
                from = at + 1;
            }
        }
    };
}

// What a text holds that some pattern needs: a pattern is tried only where its mark occurs
// (kBraceAndScript: a "{" and a "^" or "_").
constexpr unsigned kBackslash = LatexMathHandler::kBackslash;
constexpr unsigned kDollar = LatexMathHandler::kDollar;
constexpr unsigned kBraceAndScript = LatexMathHandler::kBraceAndScript;

// A way to find one kind of formula, with the marks a text must show before it is worth running.
struct Pattern {
    Matcher match;
    // A bit mask tested against the result of marksOf; 0 would mean the pattern is never tried.
    unsigned needs = 0;
};

// The order is a ranking, because extractIn drops a match that overlaps an earlier one. For
// "$$x$$" the display pattern takes the whole text, and the two empty inline matches "$$" are then
// left out. Likewise the fraction pattern comes before the general command pattern, which would
// take just "\frac{a}" of "\frac{a}{b}", and bare commands come last.
const QList<Pattern>& patterns() {
    static const QList<Pattern> table = {
        {groupMatcher(QLatin1Char('['), QLatin1Char(']'), false), kBackslash},
        {dollarMatcher(true), kDollar},
        {dollarMatcher(false), kDollar},
        {groupMatcher(QLatin1Char('('), QLatin1Char(')'), true), kBackslash},
        {regexMatcher(QStringLiteral(
             "\\\\frac\\s*\\{[^{}]*(?:\\{[^{}]*\\}[^{}]*)*\\}\\s*\\{[^{}]*(?:\\{[^{}]*\\}[^{}]*)*\\}")),
         kBackslash},
        {regexMatcher(
             QStringLiteral("\\\\sqrt\\s*(?:\\[[^\\]]*\\])?\\s*\\{[^{}]*(?:\\{[^{}]*\\}[^{}]*)*\\}")),
         kBackslash},
        {regexMatcher(QStringLiteral("\\\\[a-zA-Z]+\\s*\\{[^{}]*(?:\\{[^{}]*\\}[^{}]*)*\\}")), kBackslash},
        {regexMatcher(QStringLiteral("[a-zA-Z0-9]\\s*[\\^_]\\s*\\{[^{}]*\\}")), kBraceAndScript},
        {regexMatcher(QStringLiteral("\\\\[a-zA-Z]+")), kBackslash},
    };
    return table;
}

// Gives up at the first closing character with nothing open, so ")(" is refused although the
// counts agree.
bool isBalanced(QStringView s, QChar open, QChar close) {
    int depth = 0;
    for (QChar c : s) {
        if (c == open) {
            ++depth;
        } else if (c == close) {
            if (--depth < 0) {
                return false;
            }
        }
    }
    return depth == 0;
}

// The double mark is tried first, since "$$x$$" also starts and ends with a single one and would
// keep an inner pair. The length checks stop one mark from serving as both the opening and the
// closing one, as in a lone "$".
QString stripDollars(const QString& t) {
    if (t.size() >= 4 && t.startsWith(QStringLiteral("$$")) && t.endsWith(QStringLiteral("$$"))) {
        return t.mid(2, t.size() - 4).trimmed();
    }
    if (t.size() >= 2 && t.startsWith(QLatin1Char('$')) && t.endsWith(QLatin1Char('$'))) {
        return t.mid(1, t.size() - 2).trimmed();
    }
    return t;
}

// Takes off one pair; unbalanced text comes back unchanged.
QString stripBalanced(const QString& t, QChar open, QChar close) {
    if (t.size() >= 2 && t.startsWith(open) && t.endsWith(close) && isBalanced(t, open, close)) {
        return t.mid(1, t.size() - 2).trimmed();
    }
    return t;
}

// The same steps on views, so cleaning a formula copies its source once.
QStringView stripDollars(QStringView t) {
    if (t.size() >= 4 && t.startsWith(u"$$") && t.endsWith(u"$$")) {
        return t.sliced(2, t.size() - 4).trimmed();
    }
    if (t.size() >= 2 && t.startsWith(QLatin1Char('$')) && t.endsWith(QLatin1Char('$'))) {
        return t.sliced(1, t.size() - 2).trimmed();
    }
    return t;
}

QStringView stripBalanced(QStringView t, QChar open, QChar close) {
    if (t.size() >= 2 && t.startsWith(open) && t.endsWith(close) && isBalanced(t, open, close)) {
        return t.sliced(1, t.size() - 2).trimmed();
    }
    return t;
}

// Takes off at most one layer of each kind, from square brackets through dollar signs and
// parentheses to braces: "$(x+1)$" becomes "(x+1)" and then "x+1". The result is a view into the
// given text, which must stay alive and unchanged while it is used.
QStringView cleanedLatex(QStringView matched) {
    QStringView t = matched.trimmed();
    // The length check keeps the slice below from getting a negative size.
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) && t.size() >= 2) {
        t = t.sliced(1, t.size() - 2).trimmed();
    }
    t = stripDollars(t);
    t = stripBalanced(t, QLatin1Char('('), QLatin1Char(')'));
    return stripBalanced(t, QLatin1Char('{'), QLatin1Char('}'));
}

// Every pattern needs a backslash, a dollar sign, or a brace with a script mark; one cheap scan
// tells which patterns can match at all (none: the text holds no formula).
unsigned marksOf(const QString& text) {
    // Brace and script are noted apart because the script pattern needs both: "x_1" gives no mark
    // from them, while "x_{1}" gives kBraceAndScript.
    unsigned marks = 0;
    bool brace = false;
    bool script = false;
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                marks |= kBackslash;
                break;
            case u'$':
                marks |= kDollar;
                break;
            case u'{':
                brace = true;
                break;
            case u'^':
            case u'_':
                script = true;
                break;
            default:
                break;
        }
    }
    return (brace && script) ? (marks | kBraceAndScript) : marks;
}

bool mayHoldLatex(const QString& text) {
    return marksOf(text) != 0;
}

}  // namespace

// Ends at the first pattern that finds something and needs no sorting or overlap checks, so it is
// cheaper than extracting when just the answer counts.
bool LatexMathDetector::containsLatexMath(const QString& text) {
    const unsigned marks = marksOf(text);
    Spans found;
    return std::any_of(patterns().begin(), patterns().end(), [&](const Pattern& p) {
        // A pattern without its mark in the text cannot match, so it is passed over.
        if (p.needs & marks) {
            p.match(text, found);
        }
        return !found.isEmpty();
    });
}

namespace {

// The table placeholders ("<<<TABLE_PLACEHOLDER_" digits ">>>") of a text, found through their
// first character: a search call for the whole mark costs more on the many short texts than the
// rare "<" does.
void placeholdersOf(QStringView text, Spans& out) {
    // The prefix is plain ASCII, so its size is also its length in UTF-16 units and can be added
    // to a position.
    static constexpr QLatin1StringView prefix("<<<TABLE_PLACEHOLDER_");
    for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0;
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        if (!text.sliced(at).startsWith(prefix)) {
            continue;
        }
        qsizetype end = at + prefix.size();
        while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9')) {
            ++end;
        }
        // At least one digit is required; the prefix followed directly by ">>>" is ordinary text.
        if (end > at + prefix.size() && text.sliced(end).startsWith(QLatin1String(">>>"))) {
            out.append({int(at), int(end + 3)});
            // Points at the last ">" of the placeholder; the loop's own step then starts the next
            // search right behind it.
            at = end + 2;
        }
    }
}

// Each pattern's matches over `text` in turn, those overlapping an earlier one left out, placed
// `offset` further on. Only the patterns whose marks the text holds are tried. False (and
// stopped) where a match takes in one of `barriers`.
bool extractIn(const QString& text, unsigned marks, int offset, const Spans& barriers, Spans& taken) {
    Spans found;
    // Spans from before this call belong to other stretches of the text, so the overlap check
    // below starts here.
    const qsizetype before = taken.size();
    for (const auto& pattern : patterns()) {
        if (!(pattern.needs & marks)) {
            continue;
        }
        // The matchers append, so the matches of the previous pattern must go first.
        found.clear();
        pattern.match(text, found);
        for (Span s : found) {
            // The barriers and the spans already taken count from the start of the whole text, so
            // the offset is added before they are compared.
            s.start += offset;
            s.end += offset;
            // The ends are exclusive: spans [0, 5) and [5, 9) touch without overlapping. This
            // check comes before the overlap check, so even a match that would be dropped stops
            // the search.
            if (std::any_of(barriers.begin(), barriers.end(),
                            [&](const Span& b) { return s.start < b.end && s.end > b.start; })) {
                // The spans added so far stay in the list; the caller has to cut them off before
                // it tries again.
                return false;
            }
            const bool overlaps = std::any_of(taken.begin() + before, taken.end(), [&](const Span& m) {
                return s.start < m.end && s.end > m.start;
            });
            if (!overlaps) {
                taken.append(s);
            }
        }
    }
    return true;
}

// The formulas of a text, sorted by start. A table placeholder of the Markdown conversion stands
// for a whole block that no formula may take in (a "$" before a table and one after it would
// turn the table into formula text), so where a match would, formulas are searched in the text
// between the placeholders. Where none would, that search finds what the whole text's does.
void extract(const QString& text, unsigned marks, Spans& taken) {
    // For "$a <<<TABLE_PLACEHOLDER_0>>> b$" the inline pattern would span the placeholder, so the
    // pieces "$a " and " b$" are searched apart, and neither holds a formula.
    Spans placeholders;
    placeholdersOf(text, placeholders);
    // Remembered so that a failed first attempt can be undone without touching what the caller had
    // in the list.
    const qsizetype before = taken.size();
    if (!extractIn(text, marks, 0, placeholders, taken)) {
        // Drops the spans of the stopped attempt; the search by pieces finds its own, and keeping
        // both would give duplicates.
        taken.resize(before);
        const Spans none;
        int from = 0;
        // An empty span at the end of the text closes the last piece, so the text after the final
        // placeholder is searched by the same loop.
        placeholders.append({int(text.size()), int(text.size())});
        for (const Span& p : placeholders) {
            // Two placeholders in a row, or one at the very start, leave no text to search.
            if (p.start > from) {
                // The marks of the whole text include those of every piece, so no pattern is
                // missed; at worst one runs without a match. No barriers are needed, as a piece
                // holds no placeholder.
                extractIn(text.mid(from, p.start - from), marks, from, none, taken);
            }
            from = p.end;
        }
    }
    // Spans come in the order of the patterns, not of the text. The callers cut the text from left
    // to right and need them by start.
    std::sort(taken.begin(), taken.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
}

}  // namespace

// The match text keeps its delimiters: "$x$" is returned as it stands, not as "x".
QList<LatexMathMatch> LatexMathDetector::extractLatexMath(const QString& text) {
    Spans taken;
    extract(text, marksOf(text), taken);
    QList<LatexMathMatch> out;
    out.reserve(taken.size());
    for (const Span& s : taken) {
        out.append({text.mid(s.start, s.end - s.start), s.start, s.end});
    }
    return out;
}

// The parts joined together give the text again. "a $x$ b" yields "a " as text, "$x$" as formula
// and " b" as text.
QList<LatexTextPart> LatexMathHandler::splitTextWithLatexMath(const QString& text) {
    const auto matches = LatexMathDetector::extractLatexMath(text);
    if (matches.isEmpty()) {
        // A text without formulas, the empty one included, still gives one part.
        return {{text, false}};
    }
    QList<LatexTextPart> parts;
    int p = 0;
    for (const auto& m : matches) {
        // Formulas side by side, or one at the start, produce no empty text part between or before
        // them.
        if (m.start > p) {
            parts.append({text.mid(p, m.start - p), false});
        }
        parts.append({m.text, true});
        p = m.end;
    }
    if (p < text.size()) {
        parts.append({text.mid(p), false});
    }
    return parts;
}

void LatexMathHandler::splitInsert(DeltaOp&& op, QList<DeltaOp>& out) {
    // The move is just a cast to a reference, so reading the operation in the same call is fine:
    // nothing is taken from it until the other overload appends it.
    splitInsert(std::move(op), op.isTextInsert() ? marksOf(op.text) : 0U, out);
}

// The marks must cover what the text holds, since a missing bit skips its patterns; 0 skips the
// search.
void LatexMathHandler::splitInsert(DeltaOp&& op, unsigned marks, QList<DeltaOp>& out) {
    Spans matches;
    if (marks && op.isTextInsert()) {
        extract(op.text, marks, matches);
    }
    // Embeds, deletions, retained ranges and text without a formula pass through whole, moved
    // rather than rebuilt.
    if (matches.isEmpty()) {
        out.append(std::move(op));
        return;
    }
    // Shared by the formulas of unformatted runs, so the object is built once.
    static const QJsonObject plain{{QStringLiteral("type"), QStringLiteral("latex-math")}};
    QJsonObject attrs = op.attributes.isEmpty() ? plain : op.attributes;
    if (!op.attributes.isEmpty()) {
        // The formula keeps the formatting of its run, but a "type" already there is replaced.
        attrs.insert(QStringLiteral("type"), QStringLiteral("latex-math"));
    }
    // A view into the operation's own text, so the operation must not be moved from below this
    // line.
    const QStringView text = op.text;
    int at = 0;
    for (const Span& m : matches) {
        if (m.start > at) {
            // The text between formulas keeps the run's attributes without the formula type.
            out.append(DeltaOp::insert(text.sliced(at, m.start - at).toString(), op.attributes));
        }
        // The delimiters are taken off here, so the embed stores bare source: "$x$" becomes "x".
        const QString source = cleanedLatex(text.sliced(m.start, m.end - m.start)).toString();
        out.append(DeltaOp::insertEmbed(Embeds::latexMath(source), attrs));
        at = m.end;
    }
    if (at < text.size()) {
        out.append(DeltaOp::insert(text.sliced(at).toString(), op.attributes));
    }
}

// Works on the operations of one delta in order. "a $x$" becomes an insert of "a " followed by a
// formula embed.
Delta LatexMathHandler::processLatexMathInDelta(Delta delta) {
    // The cheap pre-check decides which runs are searched; each of those is searched once.
    if (std::none_of(delta.ops().begin(), delta.ops().end(),
                     [](const DeltaOp& op) { return op.isTextInsert() && mayHoldLatex(op.text); })) {
        return delta;
    }
    // Takes the operations out of the delta so that they can be moved one by one; the delta is not
    // used again after this.
    QList<DeltaOp> in = delta.takeOps();
    QList<DeltaOp> ops;
    // The spare room covers some splits without a new allocation; more of them just make the list
    // grow.
    ops.reserve(in.size() + 16);
    for (DeltaOp& op : in) {
        splitInsert(std::move(op), ops);
    }
    return Delta(std::move(ops));
}

QString LatexMathHandler::cleanLatexContent(const QString& matched) {
    // Copies the view into a string of its own, so the result does not depend on the argument.
    return cleanedLatex(matched).toString();
}

namespace {

// One search and replace step; "\1" and "\2" in the replacement stand for the captured groups.
struct Rewrite {
    QRegularExpression re;
    QString replacement;
};

// Positions matter: processComplexStructures runs entries 0 to 9 in a loop and names 10 and 11,
// the matrix rules, by index. An entry added or moved here needs a matching change there.
const QList<Rewrite>& structureRewrites() {
    // A braced argument with at most one further level of braces inside, captured without its
    // outer pair.
    static const QString brace = QStringLiteral("([^{}]*(?:\\{[^{}]*\\}[^{}]*)*)");
    // What may stand before a superscript: a letter, a digit, or one of the listed symbols.
    static const QString greek = QStringLiteral("([a-zA-Z0-9πℯ∞αβγδεζηθικλμνξοπρστυφχψω])");
    // Lets "." match newlines, since a matrix is often written over several lines.
    static const auto dotAll = QRegularExpression::DotMatchesEverythingOption;
    // "\frac{a}{b}" becomes "(a)/(b)", "\sqrt[3]{x}" becomes "3√(x)" and "x^{n+1}" becomes
    // "x^(n+1)". The parentheses keep the grouping that the braces gave.
    static const QList<Rewrite> list = {
        {compile(QStringLiteral("\\\\frac\\s*\\{") + brace + QStringLiteral("\\}\\s*\\{") + brace +
                 QStringLiteral("\\}")),
         QStringLiteral("(\\1)/(\\2)")},
        {compile(QStringLiteral("\\\\sqrt\\s*\\[([^\\]]*)\\]\\s*\\{") + brace + QStringLiteral("\\}")),
         QStringLiteral("\\1√(\\2)")},
        {compile(QStringLiteral("\\\\sqrt\\s*\\{") + brace + QStringLiteral("\\}")),
         QStringLiteral("√(\\1)")},
        {compile(greek + QStringLiteral("\\^\\{") + brace + QStringLiteral("\\}")),
         QStringLiteral("\\1^(\\2)")},
        {compile(greek + QStringLiteral("\\^([a-zA-Z0-9])")), QStringLiteral("\\1^\\2")},
        {compile(QStringLiteral("([a-zA-Z0-9])\\s*_\\s*\\{") + brace + QStringLiteral("\\}")),
         QStringLiteral("\\1_(\\2)")},
        {compile(QStringLiteral("([a-zA-Z0-9])\\s*_\\s*([a-zA-Z0-9])")), QStringLiteral("\\1_\\2")},
        {compile(QStringLiteral("\\\\xrightarrow\\s*\\{([^{}]*)\\}")), QStringLiteral(" --(\\1)--> ")},
        {compile(QStringLiteral("\\\\xleftarrow\\s*\\{([^{}]*)\\}")), QStringLiteral(" <--(\\1)-- ")},
        {compile(QStringLiteral("\\\\xrightleftharpoons\\s*\\{([^{}]*)\\}")), QStringLiteral(" ⇌(\\1) ")},
        {compile(QStringLiteral("\\\\begin\\s*\\{matrix\\}(.*?)\\\\end\\s*\\{matrix\\}"), dotAll),
         QStringLiteral("[matrix]")},
        {compile(QStringLiteral("\\\\begin\\s*\\{pmatrix\\}(.*?)\\\\end\\s*\\{pmatrix\\}"), dotAll),
         QStringLiteral("[matrix]")},
    };
    return list;
}

// Digits are replaced by position, so "12" gives "₁₂"; anything else is copied. Each subscript
// digit is a single UTF-16 unit, which makes the index valid.
QString toSubscript(const QString& digits) {
    static const QString subs = QStringLiteral("₀₁₂₃₄₅₆₇₈₉");
    QString out;
    for (QChar c : digits) {
        out += (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? subs.at(c.unicode() - '0') : c;
    }
    return out;
}

// For "H_2O" the subscript rule leaves "H_2" in place, and the element step then turns it into
// "H₂O". A base in lower case does not look like an element symbol: "x_2" stays as it is.
QString processComplexStructures(QString t) {
    const auto& list = structureRewrites();
    // Each rule runs once over the result of the one before it.
    for (int i = 0; i < 10; ++i) {
        t.replace(list[i].re, list[i].replacement);
    }
    // Element symbols with digit subscripts get Unicode subscript digits.
    static const QRegularExpression element = compile(QStringLiteral("([A-Z][a-z]?)\\s*_\\s*([0-9]+)"));
    QString out;
    qsizetype last = 0;
    auto it = element.globalMatch(t);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the gap since the last match, then the symbol, then its digits without the
        // underscore and blanks.
        out += t.mid(last, m.capturedStart() - last) + m.captured(1) + toSubscript(m.captured(2));
        last = m.capturedEnd();
    }
    // The tail after the last match, or the whole text when there was none.
    out += t.mid(last);
    out.replace(list[10].re, list[10].replacement);
    out.replace(list[11].re, list[11].replacement);
    return out;
}

// Maps command names without their backslash to the text shown for them. Case counts: "gamma" and
// "Gamma" are different entries.
const QHash<QString, QString>& symbolTable() {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        // These names map to themselves, so "\max" is shown as "max"; without an entry the later
        // cleanup would replace the command with a blank.
        for (const char* op : {"max", "min", "sup", "inf", "limsup", "liminf", "arg", "det", "dim", "exp",
                               "gcd", "ker", "hom", "deg"}) {
            h.insert(QString::fromLatin1(op), QString::fromLatin1(op));
        }
        static const char* const symbols[][2] = {{"times", "×"},
                                                 {"cdot", "⋅"},
                                                 {"div", "÷"},
                                                 {"pm", "±"},
                                                 {"mp", "∓"},
                                                 {"ast", "∗"},
                                                 {"star", "⋆"},
                                                 {"bullet", "∙"},
                                                 {"circ", "∘"},
                                                 {"oplus", "⊕"},
                                                 {"ominus", "⊖"},
                                                 {"otimes", "⊗"},
                                                 {"oslash", "⊘"},
                                                 {"leq", "≤"},
                                                 {"geq", "≥"},
                                                 {"neq", "≠"},
                                                 {"equiv", "≡"},
                                                 {"approx", "≈"},
                                                 {"cong", "≅"},
                                                 {"sim", "∼"},
                                                 {"simeq", "≃"},
                                                 {"propto", "∝"},
                                                 {"parallel", "∥"},
                                                 {"perp", "⊥"},
                                                 {"in", "∈"},
                                                 {"notin", "∉"},
                                                 {"subset", "⊂"},
                                                 {"supset", "⊃"},
                                                 {"subseteq", "⊆"},
                                                 {"supseteq", "⊇"},
                                                 {"cap", "∩"},
                                                 {"cup", "∪"},
                                                 {"vee", "∨"},
                                                 {"wedge", "∧"},
                                                 {"rightarrow", "→"},
                                                 {"leftarrow", "←"},
                                                 {"leftrightarrow", "↔"},
                                                 {"longrightarrow", "⟶"},
                                                 {"longleftarrow", "⟵"},
                                                 {"longleftrightarrow", "⟷"},
                                                 {"to", "→"},
                                                 {"alpha", "α"},
                                                 {"beta", "β"},
                                                 {"gamma", "γ"},
                                                 {"delta", "δ"},
                                                 {"epsilon", "ε"},
                                                 {"varepsilon", "ε"},
                                                 {"zeta", "ζ"},
                                                 {"eta", "η"},
                                                 {"theta", "θ"},
                                                 {"vartheta", "ϑ"},
                                                 {"iota", "ι"},
                                                 {"kappa", "κ"},
                                                 {"lambda", "λ"},
                                                 {"mu", "μ"},
                                                 {"nu", "ν"},
                                                 {"xi", "ξ"},
                                                 {"pi", "π"},
                                                 {"varpi", "ϖ"},
                                                 {"rho", "ρ"},
                                                 {"varrho", "ϱ"},
                                                 {"sigma", "σ"},
                                                 {"varsigma", "ς"},
                                                 {"tau", "τ"},
                                                 {"upsilon", "υ"},
                                                 {"phi", "φ"},
                                                 {"varphi", "ϕ"},
                                                 {"chi", "χ"},
                                                 {"psi", "ψ"},
                                                 {"omega", "ω"},
                                                 {"Gamma", "Γ"},
                                                 {"Delta", "Δ"},
                                                 {"Theta", "Θ"},
                                                 {"Lambda", "Λ"},
                                                 {"Xi", "Ξ"},
                                                 {"Pi", "Π"},
                                                 {"Sigma", "Σ"},
                                                 {"Upsilon", "Υ"},
                                                 {"Phi", "Φ"},
                                                 {"Psi", "Ψ"},
                                                 {"Omega", "Ω"},
                                                 {"sin", "sin"},
                                                 {"cos", "cos"},
                                                 {"tan", "tan"},
                                                 {"cot", "cot"},
                                                 {"sec", "sec"},
                                                 {"csc", "csc"},
                                                 {"arcsin", "arcsin"},
                                                 {"arccos", "arccos"},
                                                 {"arctan", "arctan"},
                                                 {"sinh", "sinh"},
                                                 {"cosh", "cosh"},
                                                 {"tanh", "tanh"},
                                                 {"log", "log"},
                                                 {"ln", "ln"},
                                                 {"lg", "lg"},
                                                 {"lim", "lim"},
                                                 {"int", "∫"},
                                                 {"iint", "∬"},
                                                 {"iiint", "∭"},
                                                 {"oint", "∮"},
                                                 {"sum", "∑"},
                                                 {"prod", "∏"},
                                                 {"coprod", "∐"},
                                                 {"partial", "∂"},
                                                 {"nabla", "∇"},
                                                 {"infty", "∞"},
                                                 {"forall", "∀"},
                                                 {"exists", "∃"},
                                                 {"nexists", "∄"},
                                                 {"emptyset", "∅"},
                                                 {"varnothing", "∅"},
                                                 {"therefore", "∴"},
                                                 {"because", "∵"},
                                                 {"angle", "∠"},
                                                 {"measuredangle", "∡"},
                                                 {"sphericalangle", "∢"},
                                                 {"degree", "°"},
                                                 {"prime", "′"},
                                                 {"dprime", "″"},
                                                 {"ell", "ℓ"},
                                                 {"hbar", "ℏ"},
                                                 {"Re", "ℜ"},
                                                 {"Im", "ℑ"},
                                                 {"aleph", "ℵ"},
                                                 {"Leftarrow", "⇐"},
                                                 {"Rightarrow", "⇒"},
                                                 {"Leftrightarrow", "⇔"},
                                                 {"uparrow", "↑"},
                                                 {"downarrow", "↓"},
                                                 {"updownarrow", "↕"},
                                                 {"Uparrow", "⇑"},
                                                 {"Downarrow", "⇓"},
                                                 {"Updownarrow", "⇕"},
                                                 {"langle", "⟨"},
                                                 {"rangle", "⟩"},
                                                 {"lceil", "⌈"},
                                                 {"rceil", "⌉"},
                                                 {"lfloor", "⌊"},
                                                 {"rfloor", "⌋"}};
        for (const auto& s : symbols) {
            const QString key = QString::fromLatin1(s[0]);
            // The first entry for a name stays, so a repeated one further down has no effect.
            if (!h.contains(key)) {
                // The symbols are UTF-8 literals, while the names are plain ASCII and can be read
                // as Latin-1.
                h.insert(key, QString::fromUtf8(s[1]));
            }
        }
        return h;
    }();
    return table;
}

// Whole-command replacement: a command is a backslash and every ASCII letter after it.
QString replaceSymbols(const QString& t) {
    // The name is looked up as a whole, so "\infty" finds "infty" and never "in" followed by
    // "fty". Blanks after a command are kept: "\alpha x" becomes "α x".
    QString out;
    out.reserve(t.size());
    const auto& table = symbolTable();
    qsizetype i = 0;
    while (i < t.size()) {
        if (t.at(i) == QLatin1Char('\\')) {
            qsizetype j = i + 1;
            while (j < t.size() && isAsciiLetter(t.at(j))) {
                ++j;
            }
            // A backslash without a letter behind it, as in "\,", is no name to look up and is
            // copied for the cleanup step.
            if (j > i + 1) {
                const QString name = t.mid(i + 1, j - i - 1);
                if (auto it = table.find(name); it != table.end()) {
                    out += *it;
                    // Continues behind the name; the inserted symbol is not scanned again.
                    i = j;
                    continue;
                }
            }
        }
        // An unknown command is copied with its backslash, character by character, and left to the
        // cleanup rules.
        out += t.at(i);
        ++i;
    }
    return out;
}

QString cleanupLatexCommands(QString t) {
    // The order carries the meaning: the rules for named wrappers come first and keep the content,
    // and the rule for any command comes after them. Run earlier, it would delete "\text" and
    // leave the braces of "\text{if}" behind.
    static const QList<Rewrite> list = [] {
        QList<Rewrite> l = {{compile(QStringLiteral("\\\\text\\s*\\{([^{}]*)\\}")), QStringLiteral("\\1")},
                            {compile(QStringLiteral("\\\\mathrm\\s*\\{([^{}]*)\\}")), QStringLiteral("\\1")}};
        // One rule for each font command: "\mathbf{v}" becomes "v", since plain text cannot show
        // the font. The argument must not hold braces of its own.
        for (const char* name : {"mathbf", "mathit", "mathbb", "mathcal", "mathfrak"}) {
            l.append({compile(QStringLiteral("\\\\") + QString::fromLatin1(name) +
                              QStringLiteral("\\s*\\{([^{}]*)\\}")),
                      QStringLiteral("\\1")});
        }
        // Spacing commands such as "\," and "\;" become an ordinary blank.
        l.append({compile(QStringLiteral("\\\\[,;:!]\\s*")), QStringLiteral(" ")});
        l.append({compile(QStringLiteral("\\\\quad\\s*")), QStringLiteral("  ")});
        l.append({compile(QStringLiteral("\\\\qquad\\s*")), QStringLiteral("    ")});
        // Catches each command that no earlier step has replaced, which is why symbols must be put
        // in before this list runs.
        l.append({compile(QStringLiteral("\\\\[a-zA-Z]+\\s*")), QStringLiteral(" ")});
        // Comes after the rules that insert blanks, so that their runs shrink to one, line breaks
        // included.
        l.append({compile(QStringLiteral("\\s+")), QStringLiteral(" ")});
        // Removes pairs of parentheses with nothing between them, together with the blanks around
        // them: "f ( )" becomes "f".
        l.append({compile(QStringLiteral("\\s*\\(\\s*\\)\\s*")), QString()});
        return l;
    }();
    for (const auto& r : list) {
        t.replace(r.re, r.replacement);
    }
    return t;
}

// Parentheses are looked at before the dollar signs, so "$(x)$" becomes "(x)" and keeps them;
// cleanedLatex takes the dollar signs off first and returns "x" for the same text.
QString removeWrappers(QString t) {
    if (t.size() >= 2 && t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        t = t.mid(1, t.size() - 2).trimmed();
    }
    t = stripDollars(t);
    return stripBalanced(t, QLatin1Char('{'), QLatin1Char('}'));
}

}  // namespace

QString AdvancedMathProcessor::convertLatexToReadable(const QString& latex) {
    // The wrapper tests look at the first and last character, so outer blanks have to go first.
    QString t = latex.trimmed();
    t = removeWrappers(t);
    // Runs while commands and braces are still intact, as its rules look for both.
    // "$\frac{\alpha}{2}$", by now without its dollar signs, becomes "(\alpha)/(2)".
    t = processComplexStructures(t);
    // Turns the example into "(α)/(2)". It must come before the cleanup, which would otherwise
    // replace "\alpha" with a blank.
    t = replaceSymbols(t);
    t = cleanupLatexCommands(t);
    // The cleanup can leave a blank where a command stood at either end.
    return t.trimmed();
}

}  // namespace vorlen::editor
