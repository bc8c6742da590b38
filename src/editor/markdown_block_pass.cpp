// The block pass of the Markdown conversion, ahead of the parser: the table placeholders' text,
// the bracket list items kept from the parser, and the code blocks and marks taken out.
#include "editor/markdown_to_delta.h"
#include "editor/markdown_to_delta_parts.h"

#include "editor/text_patterns.h"

#include <QRegularExpression>

namespace vorlen::editor {

namespace {

QRegularExpression compile(const QString& pattern, bool multiline = false) {
    QRegularExpression re(jsPattern(pattern), multiline ? QRegularExpression::MultilineOption
                                                        : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

}  // namespace

QString MarkdownToDelta::placeholder(int index) {
    return QStringLiteral("<<<TABLE_PLACEHOLDER_") + QString::number(index) + QStringLiteral(">>>");
}

namespace {

// One bracket item: blanks from a line start, "-", blanks, "[mark]", blanks, the rest of the line.
// Positions into the text; `head` ends after the blanks behind "]".
struct BracketItem {
    qsizetype start = 0, markStart = 0, markEnd = 0, head = 0, end = 0;
};

qsizetype skipBlanks(const QString& text, qsizetype at) {
    while (at < text.size() && isJsWhitespace(text.at(at))) {
        ++at;
    }
    return at;
}

// The next bracket item at or after `from`, found by hand: a pattern search spends far more on
// each of the thousands of task items of a long document than on its text. The blanks before "-"
// and behind "]" may cross line ends, and the mark may too; the rest stops at the line's end.
// An item is tried at each line's first non-blank (every line start up to it leads to the same
// try), and one that matches has "-", blanks and "[" there: so the brackets, far fewer than the
// line starts, are searched, and from each the blanks, "-" and a line start are looked for
// backwards. Of two brackets the later one's "-" lies behind the earlier one, so the first
// bracket that passes is the first item.
std::optional<BracketItem> nextBracketItem(const QString& text, qsizetype from) {
    const qsizetype n = text.size();
    qsizetype first = from;  // the first line start at or after `from`
    if (first > 0 && text.at(first - 1) != QLatin1Char('\n')) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), first);
        if (nl < 0) {
            return std::nullopt;
        }
        first = nl + 1;
    }
    for (qsizetype open = text.indexOf(QLatin1Char('['), first); open >= 0;
         open = text.indexOf(QLatin1Char('['), open + 1)) {
        qsizetype dash = open;
        while (dash > first && isJsWhitespace(text.at(dash - 1))) {
            --dash;
        }
        if (dash == open || --dash < first || text.at(dash) != QLatin1Char('-')) {
            continue;
        }
        // The blanks before "-" back to `first` or a non-blank: the try starts at the first line
        // start among them.
        qsizetype blanks = dash;
        while (blanks > first && isJsWhitespace(text.at(blanks - 1))) {
            --blanks;
        }
        qsizetype start = blanks;
        if (blanks > first) {
            const qsizetype nl = QStringView(text).sliced(blanks, dash - blanks).indexOf(QLatin1Char('\n'));
            if (nl < 0) {
                continue;
            }
            start = blanks + nl + 1;
        }
        const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0) {
            return std::nullopt;
        }
        BracketItem item;
        item.start = start;
        item.markStart = open + 1;
        item.markEnd = close;
        item.head = skipBlanks(text, close + 1);
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), item.head);
        item.end = nl < 0 ? n : nl;
        return item;
    }
    return std::nullopt;
}

}  // namespace

MarkdownToDelta::Protected MarkdownToDelta::protectNonCheckboxLists(const QString& text) {
    static const QRegularExpression checkbox =
        compile(QStringLiteral("^(\\s*-\\s+\\[(\\s|x|X)\\]\\s*)"), true);
    static const QRegularExpression bracket(QStringLiteral("\\[[^\\]]*\\]"));
    Protected out;
    qsizetype last = 0;
    for (auto m = nextBracketItem(text, 0); m; m = nextBracketItem(text, m->end)) {
        // The usual task marks are checkboxes without a second look.
        const QStringView mark = QStringView(text).sliced(m->markStart, m->markEnd - m->markStart);
        if (mark == QLatin1String(" ") || mark == QLatin1String("x") || mark == QLatin1String("X")) {
            continue;
        }
        const QString whole = text.sliced(m->start, m->end - m->start);
        const QString rest = text.sliced(m->head, m->end - m->head);
        QString head = text.sliced(m->start, m->head - m->start);
        // Checkbox items and bullet links ("[text](target)") keep their meaning for the parser.
        const bool isLink = head.endsWith(QLatin1Char(']')) && rest.startsWith(QLatin1Char('('));
        if (checkbox.match(whole).hasMatch() || isLink) {
            continue;
        }
        out.items.append(whole);
        head.replace(bracket, QStringLiteral("[PROTECTED]"));
        out.processedText += text.mid(last, m->start - last) + head + rest;
        last = m->end;
    }
    out.processedText += text.mid(last);
    return out;
}

namespace {

bool holdsRemovedMark(QStringView text) {
    for (qsizetype at = text.indexOf(QLatin1Char('[')); at >= 0;
         at = text.indexOf(QLatin1Char('['), at + 1)) {
        const QStringView rest = text.sliced(at + 1);
        if ((at > 0 && text[at - 1] == QLatin1Char('!')) || rest.startsWith(QLatin1Char('^')) ||
            rest.startsWith(u"citation:")) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString MarkdownToDelta::removeCodeBlocks(const QString& text) {
    static const QRegularExpression image = compile(QStringLiteral("!\\[.*?\\]\\(.*?\\)"));
    static const QRegularExpression citation = compile(QStringLiteral("\\[citation:\\d+\\]"));
    static const QRegularExpression footnote = compile(QStringLiteral("^\\[\\^(\\w+)\\]:.*$"), true);
    // Each pattern holds a fixed mark at a "[" ("![", "[citation:", "[^"): one search of the
    // brackets tells whether any may match (removing one may make another, so then each is
    // searched in turn).
    if (!holdsRemovedMark(text)) {
        return text;
    }
    QString t = text;
    if (containsText(t, u"![")) {
        t.remove(image);
    }
    if (containsText(t, u"[citation:")) {
        t.remove(citation);
    }
    if (containsText(t, u"[^")) {
        t.replace(footnote, QString());
    }
    return t;
}

Delta MarkdownToDelta::processCheckboxInDelta(Delta delta) {
    if (lcMarkdown().isDebugEnabled()) {
        qCDebug(lcMarkdown) << "原始 Delta 结构: " << delta.ops().size();
        for (const auto& op : delta.ops()) {
            if (op.attributes.contains(QStringLiteral("list"))) {
                qCDebug(lcMarkdown) << "发现列表项: text=" << op.text.size() << op.attributes;
            }
        }
        qCDebug(lcMarkdown) << "处理后 Delta 结构: " << delta.ops().size();
    }
    return delta;
}

}  // namespace vorlen::editor
