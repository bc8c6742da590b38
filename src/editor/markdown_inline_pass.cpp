// The Markdown conversion from end to end: the block pass and the tables ahead of the parser, then
// the inline passes over the parser's operations (unparsed bold, LaTeX, table embeds, restored
// bracket items), each streaming into the next.
#include "editor/markdown_to_delta.h"
#include "editor/markdown_to_delta_parts.h"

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

using markdown_parts::ConvertedTables;
using markdown_parts::convertTables;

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
