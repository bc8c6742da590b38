#include "editor/markdown_to_delta.h"

#include "editor/json_text.h"
#include "editor/latex_math.h"
#include "editor/markdown_parser.h"
#include "editor/text_patterns.h"

#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    line = line.trimmed();
    for (qsizetype from = 0; from <= line.size();) {
        qsizetype bar = line.indexOf(QLatin1Char('|'), from);
        if (bar < 0) {
            bar = line.size();
        }
        const QStringView cell = line.sliced(from, bar - from).trimmed();
        if (!cell.isEmpty()) {
            cells.append(cell.toString());
        }
        from = bar + 1;
    }
    return cells;
}

bool isZeroWidth(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
}

// Walks the lines of a text ("\n" ends a line; the last line may be empty), as views into it.
class Lines {
public:
    explicit Lines(QStringView text) : _text(text) {}
    bool next(QStringView& line) {
        if (_at > _text.size()) {
            return false;
        }
        qsizetype nl = _text.indexOf(QLatin1Char('\n'), _at);
        if (nl < 0) {
            nl = _text.size();
        }
        line = _text.sliced(_at, nl - _at);
        _at = nl + 1;
        return true;
    }

private:
    QStringView _text;
    qsizetype _at = 0;
};

// "|", then blanks, ":", "|" or "-" (at least one), then "|": the separator line of a table.
bool isSeparatorLine(QStringView line) {
    if (line.size() < 3 || line.front() != QLatin1Char('|') || line.back() != QLatin1Char('|')) {
        return false;
    }
    return std::all_of(line.begin() + 1, line.end() - 1, [](QChar c) {
        return c == QLatin1Char(':') || c == QLatin1Char('|') || c == QLatin1Char('-') || isJsWhitespace(c);
    });
}

// At least three lines that are not blank, each holding a "|", the second a separator line.
bool validTable(QStringView run) {
    Lines lines(run);
    qsizetype count = 0;
    bool separator = false;
    for (QStringView l; lines.next(l);) {
        if (l.trimmed().isEmpty()) {
            continue;
        }
        if (!l.contains(QLatin1Char('|'))) {
            return false;
        }
        if (++count == 2) {
            separator = isSeparatorLine(l.trimmed());
        }
    }
    return count >= 3 && separator;
}

std::optional<TableData> parseTable(QStringView run) {
    if (std::any_of(run.begin(), run.end(), isZeroWidth)) {
        const QString clean = removeZeroWidth(run.toString());
        return parseTable(clean);
    }
    const QStringView body = run.trimmed();
    if (!body.contains(QLatin1Char('\n'))) {
        return std::nullopt;
    }
    Lines lines(body);
    QStringView line;
    lines.next(line);
    TableData table;
    table.headers = splitCells(line);
    if (table.headers.isEmpty()) {
        return std::nullopt;
    }
    lines.next(line);
    if (line.trimmed().contains(QLatin1Char('|'))) {
        for (const QString& piece : splitCells(line)) {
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
    while (lines.next(line)) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        QStringList cells = splitCells(line);
        if (cells.isEmpty()) {
            continue;
        }
        cells.resize(n);
        table.rows.append(std::move(cells));
    }
    return table;
}

using Cells = QVarLengthArray<QStringView, 16>;

QStringView trimmedView(const QChar* from, const QChar* to) {
    while (from < to && from->isSpace()) {
        ++from;
    }
    while (to > from && (to - 1)->isSpace()) {
        --to;
    }
    return QStringView(from, to);
}

// The cells of a table line as splitCells finds them, as views (one scan, no search calls: a
// long document's thousands of tables make this the cut's main work).
void cellViews(QStringView line, Cells& cells) {
    cells.clear();
    line = line.trimmed();
    const QChar* from = line.begin();
    for (const QChar* p = line.begin();; ++p) {
        if (p == line.end() || *p == QLatin1Char('|')) {
            const QStringView cell = trimmedView(from, p);
            if (!cell.isEmpty()) {
                cells.append(cell);
            }
            if (p == line.end()) {
                break;
            }
            from = p + 1;
        }
    }
}

// Writes JSON text at the end of a byte array through a pointer, the room for each piece made
// first.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out) : _out(out), _p(out.data() + out.size()) {}
    void room(qsizetype bytes) {
        const qsizetype used = _p - _out.constData();
        if (_out.size() - used < bytes) {
            _out.resize(used + bytes);
            _p = _out.data() + used;
        }
    }
    void put(char c) { *_p++ = c; }
    template <qsizetype N>
    void put(const char (&literal)[N]) {
        std::memcpy(_p, literal, N - 1);
        _p += N - 1;
    }
    // False (nothing written) for a lone surrogate.
    bool putString(QStringView s) {
        char* end = writeJsonString(_p, s);
        _p = end ? end : _p;
        return end != nullptr;
    }
    void finish() { _out.resize(_p - _out.constData()); }

private:
    QByteArray& _out;
    char* _p;
};

// A JSON list of `n` cells: the first `n` of `cells`, then empty ones.
bool writeCells(JsonWriter& w, const Cells& cells, qsizetype n, qsizetype lineSize) {
    w.room(jsonStringRoom(lineSize) + 3 * n + 2);
    w.put('[');
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0) {
            w.put(',');
        }
        if (i >= cells.size()) {
            w.put("\"\"");
        } else if (!w.putString(cells[i])) {
            return false;
        }
    }
    w.put(']');
    return true;
}

enum class WrittenTable { Invalid, Written, NoTable, NotWritten };

// The table embed of a run cut by nextTableRun, appended to `out` as JSON text straight from the
// run: the text Embeds::table writes for parseTable's data, without building that data. Each
// line of such a run opens with "|", so none is blank and the checks of validTable and
// parseTable reduce to the line count, the separator line and the header cells. Invalid for no
// table; NoTable without header cells; NotWritten where the run holds what only parseTable
// handles (zero-width characters, a lone surrogate). Only Written leaves `out` longer.
WrittenTable writeTableEmbed(QStringView run, QByteArray& out) {
    QVarLengthArray<QStringView, 16> lines;
    for (qsizetype at = 0;;) {
        const qsizetype nl = run.indexOf(QLatin1Char('\n'), at);
        lines.append(run.sliced(at, (nl < 0 ? run.size() : nl) - at));
        if (nl < 0) {
            break;
        }
        at = nl + 1;
    }
    if (lines.size() < 3 || !isSeparatorLine(lines[1].trimmed())) {
        return WrittenTable::Invalid;
    }
    if (std::any_of(run.begin(), run.end(), isZeroWidth)) {
        return WrittenTable::NotWritten;
    }
    Cells cells;
    cellViews(lines[0], cells);
    const qsizetype n = cells.size();
    if (n == 0) {
        return WrittenTable::NoTable;
    }
    const qsizetype start = out.size();
    JsonWriter w(out);
    w.room(32);
    w.put("{\"table\":{\"headers\":");
    bool written = writeCells(w, cells, n, lines[0].size());
    if (written) {
        w.room(16);
        w.put(",\"rows\":[");
    }
    bool first = true;
    for (qsizetype i = 2; written && i < lines.size(); ++i) {
        cellViews(lines[i], cells);
        if (cells.isEmpty()) {
            continue;
        }
        if (!first) {
            w.room(1);
            w.put(',');
        }
        first = false;
        written = writeCells(w, cells, n, lines[i].size());
    }
    if (!written) {
        w.finish();
        out.resize(start);
        return WrittenTable::NotWritten;
    }
    cellViews(lines[1], cells);
    w.room(20 + 9 * cells.size());
    w.put("],\"alignments\":[");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QStringView piece = cells[i];
        if (i > 0) {
            w.put(',');
        }
        if (piece.startsWith(QLatin1Char(':')) && piece.endsWith(QLatin1Char(':'))) {
            w.put("\"center\"");
        } else if (piece.endsWith(QLatin1Char(':'))) {
            w.put("\"right\"");
        } else {
            w.put("\"left\"");
        }
    }
    w.put("]}}");
    w.finish();
    return WrittenTable::Written;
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
            // The next "\n|": bars are rarer than line ends, so the bars are searched.
            qsizetype bar = text.indexOf(QLatin1Char('|'), at + 1);
            while (bar >= 0 && text.at(bar - 1) != QLatin1Char('\n')) {
                bar = text.indexOf(QLatin1Char('|'), bar + 1);
            }
            if (bar < 0) {
                return std::nullopt;
            }
            run.start = bar - 1;
            run.runStart = bar;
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

namespace {

enum class Taken { Invalid, Failed, Taken };

// Cuts out the table runs of `text` that `take(run, index)` takes (Invalid: no table; Failed:
// no table, with a warning), and writes their placeholders.
template <typename Take>
QString cutTables(const QString& text, bool alwaysLeadingBreak, Take take) {
    QString processed;
    qsizetype last = 0;
    int n = 0;
    for (auto m = nextTableRun(text, 0); m; m = nextTableRun(text, m->end)) {
        const QStringView run = QStringView(text).sliced(m->runStart, m->end - m->runStart);
        const Taken taken = take(run, n);
        if (taken == Taken::Invalid) {
            continue;
        }
        if (taken == Taken::Failed) {
            qCWarning(lcMarkdown) << "表格解析错误: "
                                  << "no header cells";
            continue;
        }
        if (processed.isEmpty()) {
            processed.reserve(text.size() + 64);
        }
        processed.append(QStringView(text).mid(last, m->start - last));
        // "\n" (where it goes), "<<<TABLE_PLACEHOLDER_", the index, ">>>\n".
        char16_t mark[48];
        qsizetype size = 0;
        if (alwaysLeadingBreak || m->start != 0) {
            mark[size++] = u'\n';
        }
        for (const char c : "<<<TABLE_PLACEHOLDER_") {
            if (c) {
                mark[size++] = char16_t(c);
            }
        }
        char16_t digits[12];
        qsizetype count = 0;
        for (int i = n; count == 0 || i > 0; i /= 10) {
            digits[count++] = char16_t(u'0' + i % 10);
        }
        while (count > 0) {
            mark[size++] = digits[--count];
        }
        for (const char16_t c : {u'>', u'>', u'>', u'\n'}) {
            mark[size++] = c;
        }
        processed.append(reinterpret_cast<const QChar*>(mark), size);
        last = m->end;
        ++n;
    }
    if (last == 0) {
        return text;
    }
    processed.append(QStringView(text).mid(last));
    return processed;
}

// The tables of a conversion: each one's embed, read from the JSON text written for it, or its
// data where it is not written.
struct ConvertedTables {
    QString processedText;
    QList<QJsonObject> embeds;                // by index; empty for a table kept as data
    QList<MarkdownToDelta::CutTable> tables;  // the tables kept as data
};

ConvertedTables convertTables(const QString& text) {
    ConvertedTables out;
    // One buffer for every table's text: it grows to the longest table, not to all of them.
    QByteArray json;
    out.processedText = cutTables(text, true, [&](QStringView run, int index) {
        json.resize(0);
        switch (writeTableEmbed(run, json)) {
            case WrittenTable::Invalid:
                return Taken::Invalid;
            case WrittenTable::Written: {
                QJsonObject read = QJsonDocument::fromJson(json).object();
                if (!read.isEmpty()) {
                    out.embeds.append(std::move(read));
                    return Taken::Taken;
                }
                break;
            }
            case WrittenTable::NoTable:
                return Taken::Failed;
            case WrittenTable::NotWritten:
                break;
        }
        auto table = parseTable(run);
        if (!table) {
            return Taken::Failed;
        }
        out.embeds.append(QJsonObject());
        out.tables.append({index, std::move(*table)});
        return Taken::Taken;
    });
    return out;
}

}  // namespace

MarkdownToDelta::TableCut MarkdownToDelta::preprocessTables(const QString& text, bool alwaysLeadingBreak) {
    TableCut out;
    out.processedText = cutTables(text, alwaysLeadingBreak, [&](QStringView run, int index) {
        if (!validTable(run)) {
            return Taken::Invalid;
        }
        auto table = parseTable(run);
        if (!table) {
            return Taken::Failed;
        }
        out.tables.append({index, std::move(*table)});
        return Taken::Taken;
    });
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

namespace {

// The characters a pass looks for before it searches a text insert, one bit each. Each text
// is scanned once as it enters the passes (a merge joins the sets, a piece is scanned anew), so a
// pass skips the many inserts it cannot change without reading them again.
enum Mark : unsigned {
    kStar = 1,       // "**" of unparsed bold
    kBackslash = 2,  // a formula
    kBrace = 4,      // with a script mark, a formula too
    kScript = 8,     // "^" or "_"
    kAngle = 16,     // a table placeholder
    kBracket = 32,   // a protected bracket
    kText = 64,      // the operation is a text insert (kept here, so no pass asks the operation)
    kDollar = 128,   // a formula
};

// The mark of each ASCII character (all others have none).
constexpr auto kMarkOf = [] {
    std::array<unsigned char, 128> table{};
    table['*'] = kStar;
    table['\\'] = kBackslash;
    table['$'] = kDollar;
    table['{'] = kBrace;
    table['^'] = kScript;
    table['_'] = kScript;
    table['<'] = kAngle;
    table['['] = kBracket;
    return table;
}();

unsigned marksOf(QStringView text) {
    unsigned marks = kText;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    const auto markOf = [](char16_t u) { return u < 128 ? unsigned(kMarkOf[u]) : 0U; };
#if defined(__SSE2__)
    // Eight characters at a time: most runs of eight hold none of the marked ones.
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi16(v, _mm_set1_epi16(c)); };
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(is(v, '*'), is(v, '\\')), _mm_or_si128(is(v, '$'), is(v, '{'))),
            _mm_or_si128(_mm_or_si128(is(v, '^'), is(v, '_')), _mm_or_si128(is(v, '<'), is(v, '['))));
        if (_mm_movemask_epi8(hits) != 0) {
            for (int i = 0; i < 8; ++i) {
                marks |= markOf(p[i]);
            }
        }
    }
#endif
    for (; p < end; ++p) {
        marks |= markOf(*p);
    }
    return marks;
}

// The marks the formula search takes (none: the text holds no formula).
unsigned formulaMarks(unsigned marks) {
    return ((marks & kBackslash) ? LatexMathHandler::kBackslash : 0U) |
           ((marks & kDollar) ? LatexMathHandler::kDollar : 0U) |
           ((marks & kBrace) && (marks & kScript) ? LatexMathHandler::kBraceAndScript : 0U);
}

// One pass of the conversion over a stream of operations. Its input is merged the way a Delta
// push merges (adjacent text inserts with equal attributes join), so each pass sees exactly
// the operations it would see in a rebuilt Delta, without any list being rebuilt.
class Pass {
public:
    virtual ~Pass() = default;
    // `marks`: the marks of a text insert's text (nothing for an embed).
    virtual void accept(DeltaOp&& op, unsigned marks) {
        if (_idle) {
            // A pass with nothing to do leaves the merging to the next one.
            _next->accept(std::move(op), marks);
            return;
        }
        if (_mergedInput) {
            // Nothing would join: each operation is complete as it comes.
            if (op.length() > 0) {
                process(std::move(op), marks);
            }
            return;
        }
        if (op.length() <= 0) {
            return;
        }
        if (_hasPending && (marks & kText) && (_pendingMarks & kText) &&
            op.attributes == _pending.attributes) {
            _pending.text += op.text;
            _pendingMarks |= marks;
            return;
        }
        if (_hasPending) {
            process(std::move(_pending), _pendingMarks);
        }
        _pending = std::move(op);
        _pendingMarks = marks;
        _hasPending = true;
    }
    virtual void finish() {
        if (_hasPending) {
            _hasPending = false;
            process(std::move(_pending), _pendingMarks);
        }
        if (_next) {
            _next->finish();
        }
    }

protected:
    explicit Pass(Pass* next) : _next(next) {}
    virtual void process(DeltaOp&& op, unsigned marks) { _next->accept(std::move(op), marks); }
    void forward(const QString& text, const QJsonObject& attrs) {
        _next->accept(DeltaOp::insert(text, attrs), marksOf(text));
    }
    // A piece of a text insert whose marks were `marks`: its own are among them, and a mark it
    // lacks only costs a pass a search, so the piece is not scanned again.
    void forwardPiece(QString text, const QJsonObject& attrs, unsigned marks) {
        _next->accept(DeltaOp::insert(std::move(text), attrs), marks);
    }
    Pass* _next;
    bool _idle = false;

public:
    [[nodiscard]] bool isIdle() const { return _idle; }
    [[nodiscard]] Pass& next() const { return *_next; }

public:
    /// The input comes merged already: from the parser, or from a pass that takes merged input and
    /// puts out each operation's pieces with its attributes between embeds (formulas, tables) or
    /// in its place (brackets), so no two of them, nor one and a neighbour, can join.
    void takeMergedInput() { _mergedInput = true; }

protected:
    bool _mergedInput = false;

private:
    DeltaOp _pending;
    unsigned _pendingMarks = 0;
    bool _hasPending = false;
};

// The parser's operations into the first pass, each text scanned for its marks once.
class PassInput final : public DeltaSink {
public:
    explicit PassInput(Pass& first) : _first(first) {}
    void accept(DeltaOp&& op) override {
        // The parser's text inserts are never empty and its embeds have no text, so the text
        // tells them apart without asking the embed.
        const unsigned marks = op.isInsert() && !op.text.isEmpty() ? marksOf(op.text) : 0U;
        _first.accept(std::move(op), marks);
    }
    void finish() override { _first.finish(); }

private:
    Pass& _first;
};

// The end of the stream: the finished operations, merged.
class Collector final : public Pass {
public:
    explicit Collector(qsizetype expected) : Pass(nullptr) { _ops.reserve(expected); }
    void accept(DeltaOp&& op, unsigned marks) override {
        if (op.length() <= 0) {
            return;
        }
        const bool text = marks & kText;
        if (text && _lastIsText && !_mergedInput && op.attributes == _ops.last().attributes) {
            _ops.last().text += op.text;
            return;
        }
        _ops.append(std::move(op));
        _lastIsText = text;
    }
    void finish() override {}
    [[nodiscard]] Delta take() { return Delta(std::move(_ops)); }

private:
    QList<DeltaOp> _ops;
    bool _lastIsText = false;
};

class BoldPass final : public Pass {
public:
    explicit BoldPass(Pass& next) : Pass(&next) {}

protected:
    void process(DeltaOp&& op, unsigned marks) override {
        static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
        if (!(marks & kStar) || !containsText(op.text, u"**")) {
            _next->accept(std::move(op), marks);
            return;
        }
        QJsonObject boldAttrs = op.attributes;
        boldAttrs.insert(QStringLiteral("bold"), true);
        qsizetype last = 0;
        auto it = bold.globalMatch(op.text);
        while (it.hasNext()) {
            const auto m = it.next();
            forwardPiece(op.text.mid(last, m.capturedStart() - last), op.attributes, marks);
            forwardPiece(m.captured(1), boldAttrs, marks);
            last = m.capturedEnd();
        }
        forwardPiece(op.text.mid(last), op.attributes, marks);
    }
};

class LatexPass final : public Pass {
public:
    explicit LatexPass(Pass& next) : Pass(&next) {}

protected:
    void process(DeltaOp&& op, unsigned marks) override {
        const unsigned formula = formulaMarks(marks);
        if (!formula) {
            _next->accept(std::move(op), marks);
            return;
        }
        LatexMathHandler::splitInsert(std::move(op), formula, _pieces);
        for (DeltaOp& piece : _pieces) {
            const unsigned pieceMarks = piece.isTextInsert() ? marks : 0U;
            _next->accept(std::move(piece), pieceMarks);
        }
        _pieces.clear();
    }

private:
    QList<DeltaOp> _pieces;  // kept between runs, so a run that stays whole allocates nothing
};

class TablePass final : public Pass {
public:
    TablePass(Pass& next, const QList<MarkdownToDelta::CutTable>& tables,
              const ConvertedTables* written = nullptr)
        : Pass(&next), _written(written) {
        for (const auto& t : tables) {
            _byIndex.insert(t.index, &t.data);
        }
        _idle = _byIndex.isEmpty() && !hasWritten();
    }

protected:
    void process(DeltaOp&& op, unsigned marks) override {
        static const QString prefix = QStringLiteral("<<<TABLE_PLACEHOLDER_");
        if ((_byIndex.isEmpty() && !hasWritten()) || !(marks & kAngle) || !containsText(op.text, prefix)) {
            _next->accept(std::move(op), marks);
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
            QJsonObject embed = tableEmbed(text.sliced(digits, end - digits).toInt());
            if (embed.isEmpty()) {
                continue;
            }
            forwardPiece(op.text.mid(last, start - last), op.attributes, marks);
            _next->accept(DeltaOp::insertEmbed(std::move(embed), op.attributes), 0);
            last = end + 3;
        }
        forwardPiece(op.text.mid(last), op.attributes, marks);
    }

private:
    // The embed of table `index`, or nothing for a table not in the list.
    QJsonObject tableEmbed(int index) const {
        if (hasWritten() && index >= 0 && index < _written->embeds.size() &&
            !_written->embeds.at(index).isEmpty()) {
            return _written->embeds.at(index);
        }
        const auto found = _byIndex.constFind(index);
        return found == _byIndex.constEnd() ? QJsonObject() : Embeds::table(**found);
    }

    bool hasWritten() const { return _written && !_written->embeds.isEmpty(); }

    QHash<int, const TableData*> _byIndex;
    const ConvertedTables* _written;
};

class RestorePass final : public Pass {
public:
    RestorePass(Pass& next, const QStringList& items) : Pass(&next), _items(items) {
        _idle = _items.isEmpty();
    }

protected:
    void process(DeltaOp&& op, unsigned marks) override {
        static const QRegularExpression firstBracket(QStringLiteral("\\[([^\\]]*)\\]"));
        static const QString marker = QStringLiteral("[PROTECTED]");
        if (_items.isEmpty() || !(marks & kBracket) || !containsText(op.text, marker)) {
            _next->accept(std::move(op), marks);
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
// The first line break at or after `at` in `d` (of `n` characters), or `n`. Lines are short, so
// an inline search (eight characters at a time where the processor has the instructions) finds
// their ends quicker than a library search call.
qsizetype lineEnd(const char16_t* d, qsizetype at, qsizetype n) {
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    const __m128i nl = _mm_set1_epi16('\n');
    for (; n - at >= 8; at += 8) {
        const int found =
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at)), nl));
        if (found != 0) {
            return at + (__builtin_ctz(unsigned(found)) >> 1);
        }
    }
#endif
    while (at < n && d[at] != u'\n') {
        ++at;
    }
    return at;
}

void markNumberedLines(QString& text) {
    // Found first and written after, so the text is copied (if shared) only when a line matches.
    QVarLengthArray<qsizetype, 64> dots;
    const char16_t* d = QStringView(text).utf16();
    const qsizetype n = text.size();
    for (qsizetype line = 0; line < n;) {
        qsizetype at = line;
        while (at < n && d[at] >= u'0' && d[at] <= u'9') {
            ++at;
        }
        if (at > line && at + 1 < n && d[at] == u'.' && isJsWhitespace(QChar(d[at + 1]))) {
            dots.append(at);
        }
        line = lineEnd(d, at, n) + 1;
    }
    for (const qsizetype at : dots) {
        text[at] = QChar(u'、');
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
        const unsigned marks = op.isTextInsert() ? marksOf(op.text) : 0U;
        pass.accept(std::move(op), marks);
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
    Protected prot = protectNonCheckboxLists(clean);
    ConvertedTables cut = convertTables(prot.processedText);
    QString text = removeCodeBlocks(cut.processedText);
    // The steps' texts are let go first, so marking the lines copies the text only where the
    // caller still holds it.
    prot.processedText = QString();
    cut.processedText = QString();
    markNumberedLines(text);
    // The passes run in this order over one stream: bold, formulas, tables, brackets.
    // A pass with nothing to do is left out of the stream.
    Collector out(expectedOps(text));
    RestorePass restore(out, prot.items);
    TablePass tables(restore.isIdle() ? static_cast<Pass&>(out) : restore, cut.tables, &cut);
    LatexPass latex(tables.isIdle() ? tables.next() : tables);
    BoldPass bold(latex);
    bold.takeMergedInput();
    tables.takeMergedInput();
    restore.takeMergedInput();
    out.takeMergedInput();
    PassInput input(bold);
    MarkdownParser::parse(text, input);
    return out.take();
}

Delta MarkdownToDelta::pasteConversion(const QString& markdown, int extentOffset) {
    const QString clean = removeZeroWidth(markdown);
    const Protected prot = protectNonCheckboxLists(clean);
    const ConvertedTables cut = convertTables(prot.processedText);
    const QString text = removeCodeBlocks(cut.processedText);
    // Here the brackets come back before the formula pass: bold, brackets, formulas, tables. The
    // retain goes in first, so the operations are never copied behind it.
    Collector collected(expectedOps(text));
    collected.accept(DeltaOp::retain(extentOffset), 0);
    TablePass tables(collected, cut.tables, &cut);
    LatexPass latex(tables.isIdle() ? static_cast<Pass&>(collected) : tables);
    RestorePass restore(latex, prot.items);
    BoldPass bold(restore.isIdle() ? static_cast<Pass&>(latex) : restore);
    bold.takeMergedInput();
    tables.takeMergedInput();
    collected.takeMergedInput();
    if (!prot.items.isEmpty()) {
        latex.takeMergedInput();  // an idle bracket pass hands on the bold pass's pieces unmerged
    }
    PassInput input(bold);
    MarkdownParser::parse(text, input);
    return processCheckboxInDelta(collected.take());
}

}  // namespace vorlen::editor
