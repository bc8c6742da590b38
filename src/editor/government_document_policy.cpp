/*
 * Reduces Markdown or an arbitrary Delta to a restricted document form and derives the indented,
 * unindented, unaligned and read-only variants from it. Markdown is first flattened as text, then
 * converted, then normalized. The indent and display variants normalize their input themselves and
 * then work line by line: forEachLine gathers the styled runs of a line, and appendPieces writes
 * them back before the line's own newline. Block attributes sit on the newline and inline ones on
 * the text, and every step relies on that split.
 */
#include "editor/government_document_policy.h"

#include "editor/markdown_to_delta.h"
#include "foundation/json_util.h"

#include <QRegularExpression>

namespace vorlen::editor {

namespace {

// ECMAScript's "\s": the generated text is matched as the server's rules read it.
const QString kWs = QStringLiteral(
    "[\\t\\x{000B}\\f \\n\\r\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    "\\x{3000}\\x{FEFF}]");

QRegularExpression multiline(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::MultilineOption);
}

// trimmed() also strips U+3000, so a line holding nothing but an indent counts as blank.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

struct Piece {
    QString text;
    QJsonObject attributes;
};

// Cuts a normal-form Delta into lines: the pieces before each "\n" and that "\n"'s attributes.
template <typename OnLine>
void forEachLine(const Delta& normal, OnLine onLine) {
    // Outlives a single operation because a line may span several: bold "a" followed by plain
    // "b\n" reaches onLine as two pieces.
    QList<Piece> buffer;
    for (const DeltaOp& op : normal.ops()) {
        const QString& text = op.text;
        qsizetype from = 0;
        // The bound includes text.size() so that text ending in "\n" takes one more pass, finds
        // nothing and leaves through the break.
        while (from <= text.size()) {
            const qsizetype nl = text.indexOf(QLatin1Char('\n'), from);
            const qsizetype to = nl < 0 ? text.size() : nl;
            if (to > from) {
                buffer.append({text.mid(from, to - from), op.attributes});
            }
            if (nl < 0) {
                break;
            }
            onLine(buffer, op.attributes);
            buffer.clear();
            from = nl + 1;
        }
    }
    // A last line without a newline is still delivered, with empty line attributes.
    if (!buffer.isEmpty()) {
        onLine(buffer, QJsonObject());
    }
}

QString lineText(const QList<Piece>& pieces) {
    QString t;
    for (const Piece& p : pieces) {
        t += p.text;
    }
    return t;
}

// Appends the pieces with the characters [cutFrom, cutTo) of the line left out.
void appendPieces(Delta& out, const QList<Piece>& pieces, qsizetype cutFrom = -1, qsizetype cutTo = -1) {
    qsizetype pos = 0;
    for (const Piece& p : pieces) {
        const qsizetype start = pos;
        const qsizetype end = pos + p.text.size();
        pos = end;
        QString kept = p.text;
        // Offsets count from the start of the line, so a cut may cross pieces. With "ab" and "cd"
        // and the cut [1, 3), the first piece loses "b" and the second "c", each keeping its own
        // attributes. The default -1 cuts nothing.
        if (cutFrom >= 0 && cutFrom < end && cutTo > start) {
            const qsizetype a = std::max(cutFrom, start) - start;
            const qsizetype b = std::min(cutTo, end) - start;
            kept.remove(a, b - a);
        }
        if (!kept.isEmpty()) {
            out.insert(kept, p.attributes);
        }
    }
}

// Splits one insert's attributes between its text and its newlines. "T\n" with bold and header 1
// becomes "T" with bold, then "\n" with header 1 and centred alignment. Everything else is
// dropped, including an incoming "align", and a "bold" holding the string "true" does not count.
void appendSanitizedText(Delta& out, const QString& text, const QJsonObject& attributes) {
    QJsonObject inline_;
    if (attributes.value(QStringLiteral("bold")) == QJsonValue(true)) {
        inline_.insert(QStringLiteral("bold"), true);
    }
    if (attributes.value(QStringLiteral("italic")) == QJsonValue(true)) {
        inline_.insert(QStringLiteral("italic"), true);
    }
    QJsonObject line;
    const int level = GovernmentDocumentPolicy::headerLevel(attributes.value(QStringLiteral("header")));
    if (level > 0) {
        line.insert(QStringLiteral("header"), level);
        if (level == 1) {
            line.insert(QStringLiteral("align"), QStringLiteral("center"));
        }
    }
    qsizetype from = 0;
    for (qsizetype nl = text.indexOf(QLatin1Char('\n')); nl >= 0;
         nl = text.indexOf(QLatin1Char('\n'), from)) {
        if (nl > from) {
            out.insert(text.mid(from, nl - from), inline_);
        }
        out.insert(QStringLiteral("\n"), line);
        from = nl + 1;
    }
    if (from < text.size()) {
        out.insert(text.mid(from), inline_);
    }
}

Delta transformIndent(const Delta& delta, bool enabled) {
    Delta out;
    // The normal form guarantees text-only operations and a final newline, so each line gets its
    // own "\n" back below.
    forEachLine(
        GovernmentDocumentPolicy::normalizeDelta(delta),
        [&out, enabled](const QList<Piece>& pieces, const QJsonObject& lineAttrs) {
            const QString text = lineText(pieces);
            const bool body =
                GovernmentDocumentPolicy::headerLevel(lineAttrs.value(QStringLiteral("header"))) == 0;
            qsizetype cutFrom = -1;
            // The startsWith test keeps repeated calls from stacking indents. Headers and blank
            // lines pass through unchanged.
            if (body && enabled && !isBlank(text) && !text.startsWith(GovernmentDocumentPolicy::kIndent)) {
                out.insert(GovernmentDocumentPolicy::kIndent);
            } else if (body && !enabled) {
                // Searches the joined text, so an indent split across two differently styled runs
                // is still found. The result is -1 when there is none, and nothing is cut.
                cutFrom = text.indexOf(GovernmentDocumentPolicy::kIndent);
            }
            // The 2 is the length of kIndent in UTF-16 units and has to change with it.
            appendPieces(out, pieces, cutFrom, cutFrom < 0 ? -1 : cutFrom + 2);
            out.insert(QStringLiteral("\n"), lineAttrs);
        });
    return out;
}

}  // namespace

// Accepts numbers and decimal text: 2 and " +2 " give 2, 5 gives 3, while 0, -1, 1.5 and "h2" give
// 0.
int GovernmentDocumentPolicy::headerLevel(const QJsonValue& value) {
    qint64 level = 0;
    if (json::isInteger(value)) {
        level = value.toInteger();
    } else if (value.isDouble()) {
        return 0;  // a fractional level is no level
    } else {
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text =
            value.isUndefined() || value.isNull() ? QString() : json::textForm(value).trimmed();
        if (!decimal.match(text).hasMatch()) {
            return 0;
        }
        bool ok = false;
        level = text.toLongLong(&ok);
        if (!ok) {
            // Too many digits for 64 bits: a positive one is still above 3.
            return text.startsWith(QLatin1Char('-')) ? 0 : 3;
        }
    }
    if (level < 1) {
        return 0;
    }
    return int(std::min<qint64>(level, 3));
}

QString GovernmentDocumentPolicy::flattenUnsupportedMarkdown(const QString& markdown) {
    QString text = markdown;
    // Has to precede the lone "\r" replacement, or each "\r\n" would turn into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    // Images go before links, since the link pattern also matches inside "![a](b)" and would leave
    // "!a". The loop is needed because the replacement depends on whether the alternative text is
    // blank.
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"));
    QString out;
    qsizetype last = 0;
    for (auto it = image.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString alt = m.captured(1);
        out += isBlank(alt) ? kImageText : alt;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    text = out;

    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression fence = multiline(QStringLiteral("^%1*(`{3,}|~{3,}).*$").arg(kWs));
    static const QRegularExpression quote = multiline(QStringLiteral("^%1{0,3}>%1?(.*)$").arg(kWs));
    static const QRegularExpression bullet = multiline(QStringLiteral("^%1*[-+*]%1+(.*)$").arg(kWs));
    static const QRegularExpression numbered = multiline(QStringLiteral("^%1*[0-9]+[.)]%1+(.*)$").arg(kWs));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    text.replace(link, QStringLiteral("\\1"));
    // Removes only the fence markers and their info string; the lines between them stay as text.
    // It runs before the inline code rule, which could otherwise pair backticks of the opening and
    // closing fences.
    text.replace(fence, QString());
    // Quote marks go first so that a list marker behind one reaches the line start: "> - item"
    // becomes "- item", then "item".
    text.replace(quote, QStringLiteral("\\1"));
    text.replace(bullet, QStringLiteral("\\1"));
    text.replace(numbered, QStringLiteral("\\1"));
    text.replace(code, QStringLiteral("\\1"));
    return text;
}

Delta GovernmentDocumentPolicy::fromMarkdown(const QString& markdown) {
    return normalizeDelta(MarkdownToDelta::markdownToDeltaIsolate(flattenUnsupportedMarkdown(markdown)));
}

Delta GovernmentDocumentPolicy::normalizeDelta(const Delta& delta) {
    Delta out;
    for (const DeltaOp& op : delta.ops()) {
        if (!op.isInsert()) {
            // Retain and delete operations carry no content of their own and are skipped.
            continue;
        }
        if (op.isTextInsert()) {
            appendSanitizedText(out, op.text, op.attributes);
        } else {
            // The placeholder takes none of the embed's attributes.
            out.insert(kUnsupportedText);
        }
    }
    // An empty result also gets a newline, so the normal form is never empty.
    const bool endsWithNewline = !out.isEmpty() && out.ops().last().isTextInsert() &&
                                 out.ops().last().text.endsWith(QLatin1Char('\n'));
    if (!endsWithNewline) {
        out.insert(QStringLiteral("\n"));
    }
    return out;
}

Delta GovernmentDocumentPolicy::withParagraphFirstLineIndent(const Delta& delta) {
    return transformIndent(delta, true);
}

Delta GovernmentDocumentPolicy::withoutParagraphFirstLineIndent(const Delta& delta) {
    return transformIndent(delta, false);
}

// Unlike the other variants this does not normalize: non-insert operations and other attributes
// are kept. The centring of a level 1 header can be dropped because normalizeDelta derives it
// again from "header".
Delta GovernmentDocumentPolicy::withoutLineAlignment(const Delta& delta) {
    Delta out;
    for (DeltaOp op : delta.ops()) {
        if (op.isTextInsert() && op.text.isEmpty()) {
            continue;
        }
        op.attributes.remove(QStringLiteral("align"));
        out.push(std::move(op));
    }
    return out;
}

Delta GovernmentDocumentPolicy::forReadOnlyDisplay(const Delta& delta) {
    Delta kept;
    forEachLine(normalizeDelta(delta), [&kept](const QList<Piece>& pieces, const QJsonObject& lineAttrs) {
        // The input is already normalized, so "header" is present only for levels 1 to 3; an empty
        // heading therefore survives while an empty body line goes.
        if (!isBlank(lineText(pieces)) || lineAttrs.contains(QStringLiteral("header"))) {
            appendPieces(kept, pieces);
            kept.insert(QStringLiteral("\n"), lineAttrs);
        }
    });
    // When every line was blank, one newline remains so that the result is still a valid document.
    if (kept.isEmpty()) {
        kept.insert(QStringLiteral("\n"));
    }
    return withParagraphFirstLineIndent(kept);
}

}  // namespace vorlen::editor
