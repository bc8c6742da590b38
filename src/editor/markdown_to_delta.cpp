#include "editor/markdown_to_delta.h"

#include "editor/latex_math.h"
#include "editor/markdown_parser.h"
#include "editor/text_patterns.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMarkdown, "vorlen.editor.markdown", QtInfoMsg)

namespace vorlen::editor {

namespace {

QRegularExpression compile(const QString& pattern, bool multiline = false) {
    QRegularExpression re(jsPattern(pattern), multiline ? QRegularExpression::MultilineOption
                                                        : QRegularExpression::NoPatternOption);
    re.optimize();
    return re;
}

// The cells of a table line: split at "|", trimmed, empty pieces dropped.
QStringList splitCells(QStringView line) {
    QStringList cells;
    const QList<QStringView> pieces = line.trimmed().split(QLatin1Char('|'));
    cells.reserve(pieces.size());
    for (QStringView piece : pieces) {
        const QStringView cell = piece.trimmed();
        if (!cell.isEmpty()) {
            cells.append(cell.toString());
        }
    }
    return cells;
}

bool isZeroWidth(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
}

// The lines of a run that are not blank after trimming, as views into it.
QList<QStringView> nonBlankLines(QStringView run) {
    QList<QStringView> lines;
    for (QStringView l : run.split(QLatin1Char('\n'))) {
        if (!l.trimmed().isEmpty()) {
            lines.append(l);
        }
    }
    return lines;
}

bool validTable(QStringView run) {
    static const QRegularExpression separator = compile(QStringLiteral("^\\|[\\s:|-]+\\|$"));
    const QList<QStringView> lines = nonBlankLines(run);
    if (lines.size() < 3) {
        return false;
    }
    if (!std::all_of(lines.begin(), lines.end(),
                     [](QStringView l) { return l.contains(QLatin1Char('|')); })) {
        return false;
    }
    return separator.match(lines.at(1).trimmed()).hasMatch();
}

std::optional<TableData> parseTable(QStringView run) {
    if (std::any_of(run.begin(), run.end(), isZeroWidth)) {
        const QString clean = removeZeroWidth(run.toString());
        return parseTable(clean);
    }
    const QList<QStringView> lines = run.trimmed().split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        return std::nullopt;
    }
    TableData table;
    table.headers = splitCells(lines.at(0));
    if (table.headers.isEmpty()) {
        return std::nullopt;
    }
    if (lines.at(1).trimmed().contains(QLatin1Char('|'))) {
        for (const QString& piece : splitCells(lines.at(1))) {
            if (piece.startsWith(QLatin1Char(':')) && piece.endsWith(QLatin1Char(':'))) {
                table.alignments.append(QStringLiteral("center"));
            } else if (piece.endsWith(QLatin1Char(':'))) {
                table.alignments.append(QStringLiteral("right"));
            } else {
                table.alignments.append(QStringLiteral("left"));
            }
        }
    }
    const qsizetype n = table.headers.size();
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty()) {
            continue;
        }
        QStringList cells = splitCells(lines.at(i));
        if (cells.isEmpty()) {
            continue;
        }
        cells.resize(n);
        table.rows.append(std::move(cells));
    }
    return table;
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

// The next bracket item at or after `from`, scanned by hand: a pattern search spends far more on
// each of the thousands of task items of a long document than on its text. The blanks before "-"
// and behind "]" may cross line ends, and the mark may too; the rest stops at the line's end.
std::optional<BracketItem> nextBracketItem(const QString& text, qsizetype from) {
    const qsizetype n = text.size();
    for (qsizetype line = from; line < n;) {
        if (line > 0 && text.at(line - 1) != QLatin1Char('\n')) {
            const qsizetype nl = text.indexOf(QLatin1Char('\n'), line);
            if (nl < 0) {
                return std::nullopt;
            }
            line = nl + 1;
            continue;
        }
        // Every line start up to the first non-blank leads to the same attempt.
        const qsizetype dash = skipBlanks(text, line);
        BracketItem item;
        item.start = line;
        const qsizetype open = skipBlanks(text, dash + 1);
        if (dash < n && text.at(dash) == QLatin1Char('-') && open > dash + 1 && open < n &&
            text.at(open) == QLatin1Char('[')) {
            const qsizetype close = text.indexOf(QLatin1Char(']'), open + 1);
            if (close >= 0) {
                item.markStart = open + 1;
                item.markEnd = close;
                item.head = skipBlanks(text, close + 1);
                const qsizetype nl = text.indexOf(QLatin1Char('\n'), item.head);
                item.end = nl < 0 ? n : nl;
                return item;
            }
        }
        if (dash >= n) {
            return std::nullopt;
        }
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), dash);
        if (nl < 0) {
            return std::nullopt;
        }
        line = nl + 1;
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

bool MarkdownToDelta::isValidTable(const QString& run) {
    return validTable(run);
}

std::optional<TableData> MarkdownToDelta::parseMarkdownTable(const QString& run) {
    return parseTable(run);
}

namespace {

// A run of table lines: from a line start, or the line break before it, lines that open with "|"
// and reach a later "|" (each line of the run ends after its last one), joined by "\n" or "\r\n".
struct TableRun {
    qsizetype start = 0, runStart = 0, end = 0;
};

// The end of a table line that opens with "|" at `at`: after its last "|", or -1 without a second.
qsizetype tableLineEnd(const QString& text, qsizetype at) {
    qsizetype lastBar = -1;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            break;
        }
        if (c == QLatin1Char('|')) {
            lastBar = i;
        }
    }
    return lastBar < 0 ? -1 : lastBar + 1;
}

// The next run at or after `from`, scanned by hand: a pattern search spends far more on each of
// the thousands of tables of a long document than on its text.
std::optional<TableRun> nextTableRun(const QString& text, qsizetype from) {
    for (qsizetype at = from; at < text.size();) {
        TableRun run;
        if (at == 0 && text.at(0) == QLatin1Char('|')) {
            run.start = run.runStart = 0;
        } else {
            const qsizetype nl = text.indexOf(QLatin1String("\n|"), at);
            if (nl < 0) {
                return std::nullopt;
            }
            run.start = nl;
            run.runStart = nl + 1;
        }
        run.end = tableLineEnd(text, run.runStart);
        if (run.end < 0) {
            at = run.start + 1;
            continue;
        }
        while (true) {
            qsizetype next = run.end;
            if (next < text.size() && text.at(next) == QLatin1Char('\r')) {
                ++next;
            }
            if (next + 1 >= text.size() || text.at(next) != QLatin1Char('\n') ||
                text.at(next + 1) != QLatin1Char('|')) {
                break;
            }
            const qsizetype end = tableLineEnd(text, next + 1);
            if (end < 0) {
                break;
            }
            run.end = end;
        }
        return run;
    }
    return std::nullopt;
}

}  // namespace

MarkdownToDelta::TableCut MarkdownToDelta::preprocessTables(const QString& text, bool alwaysLeadingBreak) {
    TableCut out;
    qsizetype last = 0;
    int n = 0;
    for (auto m = nextTableRun(text, 0); m; m = nextTableRun(text, m->end)) {
        const QStringView run = QStringView(text).sliced(m->runStart, m->end - m->runStart);
        if (!validTable(run)) {
            continue;
        }
        auto table = parseTable(run);
        if (!table) {
            qCWarning(lcMarkdown) << "表格解析错误: "
                                  << "no header cells";
            continue;
        }
        if (out.processedText.isEmpty()) {
            out.processedText.reserve(text.size() + 64);
        }
        out.tables.append({n, std::move(*table)});
        out.processedText.append(QStringView(text).mid(last, m->start - last));
        if (alwaysLeadingBreak || m->start != 0) {
            out.processedText.append(QLatin1Char('\n'));
        }
        out.processedText.append(QLatin1String("<<<TABLE_PLACEHOLDER_"));
        out.processedText.append(QString::number(n));
        out.processedText.append(QLatin1String(">>>\n"));
        last = m->end;
        ++n;
    }
    if (last == 0) {
        out.processedText = text;
    } else {
        out.processedText.append(QStringView(text).mid(last));
    }
    return out;
}

QString MarkdownToDelta::removeCodeBlocks(const QString& text) {
    static const QRegularExpression image = compile(QStringLiteral("!\\[.*?\\]\\(.*?\\)"));
    static const QRegularExpression citation = compile(QStringLiteral("\\[citation:\\d+\\]"));
    static const QRegularExpression footnote = compile(QStringLiteral("^\\[\\^(\\w+)\\]:.*$"), true);
    // Each pattern starts with a fixed mark; a text without it is not searched.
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

namespace {

// One pass of the conversion over a stream of operations. Its input is merged the way a Delta
// push merges (adjacent text inserts with equal attributes join), so each pass sees exactly
// the operations it would see in a rebuilt Delta, without any list being rebuilt.
class Pass : public DeltaSink {
public:
    explicit Pass(DeltaSink& next) : _next(next) {}
    void accept(DeltaOp&& op) final {
        if (op.length() <= 0) {
            return;
        }
        if (_hasPending && op.isTextInsert() && _pending.isTextInsert() &&
            op.attributes == _pending.attributes) {
            _pending.text += op.text;
            return;
        }
        if (_hasPending) {
            process(std::move(_pending));
        }
        _pending = std::move(op);
        _hasPending = true;
    }
    void finish() final {
        if (_hasPending) {
            _hasPending = false;
            process(std::move(_pending));
        }
        _next.finish();
    }

protected:
    virtual void process(DeltaOp&& op) { _next.accept(std::move(op)); }
    void forward(const QString& text, const QJsonObject& attrs) {
        _next.accept(DeltaOp::insert(text, attrs));
    }
    DeltaSink& _next;

private:
    DeltaOp _pending;
    bool _hasPending = false;
};

// The end of the stream: the finished operations, merged.
class Collector final : public DeltaSink {
public:
    explicit Collector(qsizetype expected) { _ops.reserve(expected); }
    void accept(DeltaOp&& op) override {
        if (op.length() <= 0) {
            return;
        }
        if (!_ops.isEmpty() && op.isTextInsert() && _ops.last().isTextInsert() &&
            op.attributes == _ops.last().attributes) {
            _ops.last().text += op.text;
            return;
        }
        _ops.append(std::move(op));
    }
    [[nodiscard]] Delta take() { return Delta(std::move(_ops)); }

private:
    QList<DeltaOp> _ops;
};

class BoldPass final : public Pass {
public:
    using Pass::Pass;

protected:
    void process(DeltaOp&& op) override {
        static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
        if (!op.isTextInsert() || !containsText(op.text, u"**")) {
            _next.accept(std::move(op));
            return;
        }
        QJsonObject boldAttrs = op.attributes;
        boldAttrs.insert(QStringLiteral("bold"), true);
        qsizetype last = 0;
        auto it = bold.globalMatch(op.text);
        while (it.hasNext()) {
            const auto m = it.next();
            forward(op.text.mid(last, m.capturedStart() - last), op.attributes);
            forward(m.captured(1), boldAttrs);
            last = m.capturedEnd();
        }
        forward(op.text.mid(last), op.attributes);
    }
};

class LatexPass final : public Pass {
public:
    using Pass::Pass;

protected:
    void process(DeltaOp&& op) override {
        LatexMathHandler::splitInsert(std::move(op), _pieces);
        for (DeltaOp& piece : _pieces) {
            _next.accept(std::move(piece));
        }
        _pieces.clear();
    }

private:
    QList<DeltaOp> _pieces;  // kept between runs, so a run that stays whole allocates nothing
};

class TablePass final : public Pass {
public:
    TablePass(DeltaSink& next, const QList<MarkdownToDelta::CutTable>& tables) : Pass(next) {
        for (const auto& t : tables) {
            _byIndex.insert(t.index, &t.data);
        }
    }

protected:
    void process(DeltaOp&& op) override {
        static const QString prefix = QStringLiteral("<<<TABLE_PLACEHOLDER_");
        if (_byIndex.isEmpty() || !op.isTextInsert() || !containsText(op.text, prefix)) {
            _next.accept(std::move(op));
            return;
        }
        // Placeholders ("<<<TABLE_PLACEHOLDER_" digits ">>>") of tables in the list become table
        // embeds; others stay as text.
        const QStringView text = op.text;
        qsizetype last = 0;
        for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
            const qsizetype digits = at + prefix.size();
            qsizetype end = digits;
            while (end < text.size() && text.at(end) >= QLatin1Char('0') &&
                   text.at(end) <= QLatin1Char('9')) {
                ++end;
            }
            if (end == digits || !text.sliced(end).startsWith(QLatin1String(">>>"))) {
                continue;
            }
            const qsizetype start = at;
            at = end + 2;  // the search goes on after the placeholder, as a global match does
            const auto found = _byIndex.constFind(text.sliced(digits, end - digits).toInt());
            if (found == _byIndex.constEnd()) {
                continue;
            }
            forward(op.text.mid(last, start - last), op.attributes);
            _next.accept(DeltaOp::insertEmbed(Embeds::table(**found), op.attributes));
            last = end + 3;
        }
        forward(op.text.mid(last), op.attributes);
    }

private:
    QHash<int, const TableData*> _byIndex;
};

class RestorePass final : public Pass {
public:
    RestorePass(DeltaSink& next, const QStringList& items) : Pass(next), _items(items) {}

protected:
    void process(DeltaOp&& op) override {
        static const QRegularExpression firstBracket(QStringLiteral("\\[([^\\]]*)\\]"));
        static const QString marker = QStringLiteral("[PROTECTED]");
        if (_items.isEmpty() || !op.isTextInsert() || !containsText(op.text, marker)) {
            _next.accept(std::move(op));
            return;
        }
        QString text;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = op.text.indexOf(marker, from);
            if (at < 0 || _restored >= _items.size()) {
                break;
            }
            const auto m = firstBracket.match(_items.at(_restored++));
            text += op.text.mid(from, at - from) + QLatin1Char('[') + m.captured(1) + QLatin1Char(']');
            from = at + marker.size();
        }
        text += op.text.mid(from);
        forward(text, op.attributes);
    }

private:
    const QStringList& _items;
    qsizetype _restored = 0;
};

}  // namespace

namespace {

// Room for the operations of converted text: about one per ten characters in styled text, so the
// list of a large document is allocated once.
// A line that starts with ASCII digits, a dot and a blank ("12. x") takes "、" for the dot. Scanned
// by hand: a pattern search spends far more on each of thousands of matches than on the text.
void markNumberedLines(QString& text) {
    const qsizetype n = text.size();
    for (qsizetype line = 0; line < n;) {
        qsizetype at = line;
        while (at < n && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9')) {
            ++at;
        }
        if (at > line && at + 1 < n && text.at(at) == QLatin1Char('.') && isJsWhitespace(text.at(at + 1))) {
            text[at] = QChar(u'、');
        }
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), at);
        if (nl < 0) {
            break;
        }
        line = nl + 1;
    }
}

qsizetype expectedOps(const QString& text) {
    return text.size() / 10;
}

// Runs one pass over a whole Delta.
template <typename P, typename... Args>
Delta runPass(Delta delta, const Args&... args) {
    QList<DeltaOp> ops = delta.takeOps();
    Collector out(ops.size());
    P pass(out, args...);
    for (DeltaOp& op : ops) {
        pass.accept(std::move(op));
    }
    pass.finish();
    return out.take();
}

}  // namespace

Delta MarkdownToDelta::processUnparsedBold(Delta delta) {
    const bool any = std::any_of(delta.ops().begin(), delta.ops().end(), [](const DeltaOp& op) {
        return op.isTextInsert() && containsText(op.text, u"**");
    });
    return any ? runPass<BoldPass>(std::move(delta)) : delta;
}

Delta MarkdownToDelta::insertTables(Delta delta, const QList<CutTable>& tables) {
    return tables.isEmpty() ? delta : runPass<TablePass>(std::move(delta), tables);
}

Delta MarkdownToDelta::restoreProtectedItems(Delta delta, const QStringList& items) {
    return items.isEmpty() ? delta : runPass<RestorePass>(std::move(delta), items);
}

Delta MarkdownToDelta::markdownToDeltaIsolate(const QString& markdown) {
    const QString clean = removeZeroWidth(markdown);
    const Protected prot = protectNonCheckboxLists(clean);
    const TableCut cut = preprocessTables(prot.processedText);
    QString text = removeCodeBlocks(cut.processedText);
    markNumberedLines(text);
    // The passes run in this order over one stream: bold, formulas, tables, brackets.
    Collector out(expectedOps(text));
    RestorePass restore(out, prot.items);
    TablePass tables(restore, cut.tables);
    LatexPass latex(tables);
    BoldPass bold(latex);
    MarkdownParser::parse(text, bold);
    return out.take();
}

Delta MarkdownToDelta::pasteConversion(const QString& markdown, int extentOffset) {
    const QString clean = removeZeroWidth(markdown);
    const Protected prot = protectNonCheckboxLists(clean);
    const TableCut cut = preprocessTables(prot.processedText);
    const QString text = removeCodeBlocks(cut.processedText);
    // Here the brackets come back before the formula pass: bold, brackets, formulas, tables. The
    // retain goes in first, so the operations are never copied behind it.
    Collector collected(expectedOps(text));
    collected.accept(DeltaOp::retain(extentOffset));
    TablePass tables(collected, cut.tables);
    LatexPass latex(tables);
    RestorePass restore(latex, prot.items);
    BoldPass bold(restore);
    MarkdownParser::parse(text, bold);
    return processCheckboxInDelta(collected.take());
}

}  // namespace vorlen::editor
