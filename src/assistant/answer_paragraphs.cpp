/*
 * Finds where a growing Markdown answer can be cut so that the part before the cut need not be
 * converted again. lastSettledEnd walks the text line by line, classifies a cleaned copy of each
 * line with the small helpers, and carries the open block's state from line to line. The offsets
 * it returns refer to the original text, not to the cleaned copy. hasFormulaMarks and
 * refersAcrossParagraphs are separate scans for content that ties distant paragraphs together;
 * lastSettledEnd does not call them, so weighing their answers is left to the caller.
 */
#include "assistant/answer_paragraphs.h"

#include <QString>

#include <optional>

namespace vorlen::assistant {
namespace {

bool isZeroWidth(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

/// A line as the converter reads it: without zero-width characters and without the two tags the
/// citation pass deletes.
QString cleanLine(QStringView line) {
    QString out;
    out.reserve(line.size());
    for (QChar c : line) {
        if (!isZeroWidth(c)) {
            out.append(c);
        }
    }
    // The tags go before the line is classified, so a line holding nothing but one of them counts
    // as blank and ends a paragraph. The test for the bracket spares other lines the two searches.
    if (out.contains(QLatin1Char('<'))) {
        out.remove(QStringLiteral("<references>"));
        out.remove(QStringLiteral("<question>"));
    }
    return out;
}

/// Columns of leading indentation (a tab reaches the next multiple of 4).
int indentOf(QStringView line) {
    int columns = 0;
    for (QChar c : line) {
        if (c == QLatin1Char(' ')) {
            ++columns;
        } else if (c == QLatin1Char('\t')) {
            // After one space a tab adds 3 columns and lands on 4; at column 4 it adds 4 and lands
            // on 8.
            columns += 4 - columns % 4;
        } else {
            break;
        }
    }
    return columns;
}

QStringView withoutIndent(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    return line.sliced(i);
}

bool endsOrBlank(QStringView s, qsizetype at) {
    return at >= s.size() || isBlank(s.at(at));
}

/// Only `mark` and blanks, and how many marks.
int onlyOf(QStringView s, QChar mark) {
    int count = 0;
    for (QChar c : s) {
        if (c == mark) {
            ++count;
        } else if (!isBlank(c)) {
            // One foreign character voids the count: "- - -" gives 3, "--a" gives 0.
            return 0;
        }
    }
    return count;
}

// A blank or the line's end must follow the marker: "12) x" is one, "12.5" is not. At most ten
// digits are read, so an eleventh stands where the dot or bracket is required and the test fails.
bool isListMarker(QStringView s) {
    if (s.isEmpty()) {
        return false;
    }
    const QChar c = s.at(0);
    if (c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('*')) {
        return endsOrBlank(s, 1);
    }
    qsizetype digits = 0;
    while (digits < s.size() && digits < 10 && s.at(digits).isDigit()) {
        ++digits;
    }
    return digits > 0 && digits < s.size() &&
           (s.at(digits) == QLatin1Char('.') || s.at(digits) == QLatin1Char(')')) &&
           endsOrBlank(s, digits + 1);
}

// A bare "#" counts, while "#tag" and seven marks in a row do not.
bool isAtxHeading(QStringView s) {
    qsizetype n = 0;
    while (n < s.size() && s.at(n) == QLatin1Char('#')) {
        ++n;
    }
    return n >= 1 && n <= 6 && endsOrBlank(s, n);
}

struct Fence {
    QChar mark;
    qsizetype length = 0;
};

/// A fence opening: three or more backticks (with no backtick after them) or tildes.
std::optional<Fence> fenceOpening(QStringView s) {
    if (s.isEmpty() || (s.at(0) != QLatin1Char('`') && s.at(0) != QLatin1Char('~'))) {
        return std::nullopt;
    }
    const QChar mark = s.at(0);
    qsizetype n = 0;
    while (n < s.size() && s.at(n) == mark) {
        ++n;
    }
    // Backticks further along the line mean inline code. Taking such a line for an opening would
    // treat all text after it as fenced.
    if (n < 3 || (mark == QLatin1Char('`') && s.sliced(n).contains(QLatin1Char('`')))) {
        return std::nullopt;
    }
    return Fence{mark, n};
}

// The closing run may be longer than the opening one but not shorter: three marks do not close a
// fence of four. Nothing but whitespace may follow it.
bool closesFence(QStringView s, const Fence& fence) {
    qsizetype n = 0;
    while (n < s.size() && s.at(n) == fence.mark) {
        ++n;
    }
    return n >= fence.length && s.sliced(n).trimmed().isEmpty();
}

/// The end mark of a raw block that blank lines do not end (a comment, a processing
/// instruction, a declaration, character data, or a pre, script, style or textarea element),
/// when `s` opens one and does not close it on its line.
QString rawBlockEnd(QStringView s) {
    if (!s.startsWith(QLatin1Char('<'))) {
        return {};
    }
    // Three outcomes: no value when the opener is absent, an empty string when the block also
    // closes on this line, and the end mark when it stays open.
    const auto open = [&](QStringView opener, const QString& end) -> std::optional<QString> {
        if (!s.startsWith(opener)) {
            return std::nullopt;
        }
        return s.sliced(opener.size()).contains(end) ? QString() : end;
    };
    if (auto e = open(u"<!--", QStringLiteral("-->"))) {
        return *e;
    }
    if (auto e = open(u"<![CDATA[", QStringLiteral("]]>"))) {
        return *e;
    }
    if (auto e = open(u"<?", QStringLiteral("?>"))) {
        return *e;
    }
    if (s.size() > 2 && s.at(1) == QLatin1Char('!') && s.at(2).isLetter()) {
        return s.sliced(2).contains(QLatin1Char('>')) ? QString() : QStringLiteral(">");
    }
    for (const char* tag : {"pre", "script", "style", "textarea"}) {
        const QString name = QLatin1String(tag);
        // The size test keeps the slice within the line. The character after the name is checked
        // next, so that "preview" is not taken for "pre".
        if (s.size() > name.size() && s.sliced(1, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            const qsizetype after = 1 + name.size();
            if (after >= s.size() || isBlank(s.at(after)) || s.at(after) == QLatin1Char('>')) {
                const QString end = QStringLiteral("</") + name + QLatin1Char('>');
                return s.sliced(after).contains(end, Qt::CaseInsensitive) ? QString() : end;
            }
        }
    }
    return {};
}

}  // namespace

// For "# A", "B" and "C" parted by blank lines, the result is offset 5 and hard without soft ends,
// since the heading settles once B begins. With soft ends allowed it is offset 8 and soft, the
// start of C. The last block is never settled, because only the start of a following block records
// an end.
SettledEnd lastSettledEnd(QStringView text, bool softAllowed) {
    SettledEnd last;
    std::optional<Fence> fence;
    QString rawEnd;
    bool inBlock = false;
    bool blockFree = false;  // a block at the top level, that no later text joins
    bool blockHard = false;  // its last line ends every run of the conversion
    bool ended = false;      // a blank line followed the block
    bool afterText = false;  // the line before, in the same block, was paragraph text
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = text.size();
        }
        const QString line = cleanLine(text.sliced(start, end - start));
        // For a last line without a newline this passes the end of the text, which stops the loop.
        const qsizetype next = end + 1;
        const int indent = indentOf(line);
        const QStringView body = withoutIndent(line);
        // Blank lines inside a fence are content, so this test must precede the blank-line test. A
        // fence still open lets no later end be recorded. A closing mark indented by four or more
        // columns is content as well.
        if (fence) {
            if (indent <= 3 && closesFence(body, *fence)) {
                fence.reset();
                blockHard = true;
            }
            start = next;
            continue;
        }
        // As with a fence, blank lines do not end a raw block; only its end mark does, and the
        // block then counts as soft.
        if (!rawEnd.isEmpty()) {
            if (line.contains(rawEnd, Qt::CaseInsensitive)) {
                rawEnd.clear();
                blockHard = false;
            }
            start = next;
            continue;
        }
        // Further blank lines change nothing, so the end falls at the next line with content, not
        // right after the first blank one.
        if (body.trimmed().isEmpty()) {
            if (inBlock) {
                ended = true;
                inBlock = false;
            }
            start = next;
            continue;
        }
        if (!inBlock) {
            // blockFree and blockHard still describe the previous block here, so this check must
            // come before they are set for the new one.
            if (ended && blockFree && (blockHard || softAllowed)) {
                last = {start, blockHard};
            }
            ended = false;
            inBlock = true;
            afterText = false;
            // An indented block may belong to a list item above it, which later text could
            // continue, so no end is taken after it.
            blockFree = indent == 0;
        }
        // Cleared on each line, so the block's last line alone decides: a heading with text
        // directly below it is soft.
        blockHard = false;
        const bool underAText = afterText;
        afterText = false;
        if (indent > 3) {
            // Four or more columns open no heading, list or fence. Under paragraph text such a
            // line continues the paragraph, so the state before it is kept.
            afterText = underAText;
        } else {
            // Tested before the list marker, because "- - -" would pass for a list item too.
            const bool rule = onlyOf(body, QLatin1Char('-')) >= 3 || onlyOf(body, QLatin1Char('*')) >= 3 ||
                              onlyOf(body, QLatin1Char('_')) >= 3;
            // A row of "=" or even a single "-" turns the text above it into a heading. Without
            // text above, "-" is a list marker and "=" plain text.
            const bool underline =
                underAText && (onlyOf(body, QLatin1Char('=')) > 0 || onlyOf(body, QLatin1Char('-')) > 0);
            if (rule || underline || isAtxHeading(body)) {
                blockHard = true;
            } else if (isListMarker(body) || body.startsWith(QLatin1Char('>'))) {
                blockFree = false;
            } else if (auto opened = fenceOpening(body)) {
                fence = opened;
            } else {
                rawEnd = rawBlockEnd(body);
                // A raw block closed on its own line leaves no end mark and is treated like
                // paragraph text.
                afterText = rawEnd.isEmpty();
            }
        }
        start = next;
    }
    return last;
}

bool hasFormulaMarks(QStringView text) {
    bool brace = false;
    bool script = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text.at(i).unicode()) {
            case u'\\':
            case u'$':
                return true;
            case u'&':
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('#')) {
                    return true;
                }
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
        // The brace and the script mark may come in either order and at any distance: "x_{1}"
        // qualifies, "x_1" alone does not.
        if (brace && script) {
            return true;
        }
    }
    return false;
}

bool refersAcrossParagraphs(QStringView text) {
    if (text.contains(u"[PROTECTED]") || text.contains(u"<<<TABLE_PLACEHOLDER_")) {
        return true;
    }
    for (qsizetype at = text.indexOf(u"]:"); at >= 0; at = text.indexOf(u"]:", at + 2)) {
        // On the first line lastIndexOf gives -1, so the line starts at 0. "[a]: b" counts as a
        // definition, "see [a]: b" does not, since the bracket must open the line.
        const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QStringView line = text.sliced(lineStart, at - lineStart);
        if (indentOf(line) <= 3 && withoutIndent(line).startsWith(QLatin1Char('['))) {
            return true;
        }
    }
    return false;
}

}  // namespace vorlen::assistant
