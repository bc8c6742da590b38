// The tables of the Markdown conversion: finding a table's lines, checking and parsing them, and
// writing a table's embed as JSON text straight from its lines; the cut that leaves placeholders.
#include "editor/markdown_to_delta.h"
#include "editor/markdown_to_delta_parts.h"

#include "editor/json_text.h"
#include "editor/text_patterns.h"

#include <QJsonDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace vorlen::editor {

namespace {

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

namespace markdown_parts {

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

}  // namespace markdown_parts

}  // namespace vorlen::editor
