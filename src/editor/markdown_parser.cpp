/*
 * Turns Markdown text into a stream of Delta operations by running MD4C over its UTF-8 form and
 * translating the callbacks. Block callbacks keep track of the open lists, items, quotes, headings
 * and code, span callbacks keep a stack of inline styles, and text callbacks add to a pending run.
 * A Delta holds a line's format on its line break, so the block state is read when a line ends,
 * not when its text arrives. Neighbouring pieces with the same attributes are joined before they
 * reach the sink, which lets the receiver treat its input as merged already.
 */
#include "editor/markdown_parser.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include <md4c.h>

namespace vorlen::editor {

namespace {

// MD4C's table extension is not among these, so pipe tables reach the callbacks as ordinary text.
// The LaTeX flag is what makes the two math span types arrive in enterSpan and leaveSpan.
constexpr unsigned kFlags = MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                            MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_LATEXMATHSPANS;

// MD4C strings are not null-terminated, so the length must come from `size`, which counts bytes
// and not characters.
QString attrText(const MD_ATTRIBUTE& a) {
    return QString::fromUtf8(a.text, a.size);
}

// Takes the whole entity, from "&" to ";". The names are matched with their case, and whatever is
// neither listed nor a valid number comes back unchanged, so the reader sees the source text.
QString decodeEntity(const QString& e) {
    static const QHash<QString, QString> named = {{QStringLiteral("&amp;"), QStringLiteral("&")},
                                                  {QStringLiteral("&lt;"), QStringLiteral("<")},
                                                  {QStringLiteral("&gt;"), QStringLiteral(">")},
                                                  {QStringLiteral("&quot;"), QStringLiteral("\"")},
                                                  {QStringLiteral("&apos;"), QStringLiteral("'")},
                                                  {QStringLiteral("&nbsp;"), QStringLiteral("\u00A0")},
                                                  {QStringLiteral("&copy;"), QStringLiteral("©")},
                                                  {QStringLiteral("&reg;"), QStringLiteral("®")},
                                                  {QStringLiteral("&hellip;"), QStringLiteral("…")},
                                                  {QStringLiteral("&mdash;"), QStringLiteral("—")},
                                                  {QStringLiteral("&ndash;"), QStringLiteral("–")}};
    if (auto it = named.find(e); it != named.end()) {
        return *it;
    }
    if (e.startsWith(QStringLiteral("&#"))) {
        bool ok = false;
        // Drops "&#" in front and ";" at the end, three characters in all: "&#x41;" has six, so
        // three are left, "x41", which is read as hexadecimal 65, "A". Without the "x" the digits
        // are read as decimal.
        const QString body = e.mid(2, e.size() - 3);
        const uint code = body.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) ? body.mid(1).toUInt(&ok, 16)
                                                                                 : body.toUInt(&ok, 10);
        // Zero and values beyond the last Unicode code point fall through to the literal text, as
        // do digits that fail to parse.
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return e;
}

// Inline styles without a link, one bit each.
enum InlineFlag : unsigned {
    kItalic = 1,
    kBold = 2,
    kStrike = 4,
    kCode = 8,
    kUnderline = 16,
};

// The state of one parse, handed to each callback as the user pointer. Text gathers in a pending
// run that goes to the sink when the attributes change, an embed comes or the parse ends, so
// flush() must be the last call.
struct Builder {
    struct ListLevel {
        bool ordered = false;
    };
    struct InlineState {
        unsigned flags = 0;
        // Kept apart from `link`, so a link with an empty address still counts as a link.
        bool hasLink = false;
        QString link;
        // Points into inlineAttributeCache or at empty(), worked out once when the span opens, so
        // adding text needs no lookup.
        const QJsonObject* attrs = nullptr;
    };

    // The bottom entry is the unstyled state. popInline never removes it, so `inlineStack.last()`
    // is valid at any time.
    explicit Builder(DeltaSink& out) : sink(out) { inlineStack.append(InlineState{0, false, {}, &empty()}); }

    DeltaSink& sink;
    QList<InlineState> inlineStack;
    QList<ListLevel> lists;
    QList<QString> itemKinds;  // per open list item: "bullet", "ordered", "checked", "unchecked"
    int quoteDepth = 0;
    int headerLevel = 0;
    bool inCode = false;
    bool inInlineMath = false;
    // True while the current line has text but no line break yet. It lets nested blocks ask for a
    // line end repeatedly and get one.
    bool lineHasContent = false;

    // Every distinct attribute set is built once and lives at a stable address, so equal
    // attributes are the same object and the pending run is extended by a pointer compare. Line
    // attributes are few (header levels, list kinds by indent): a short list searched from the
    // last one found costs less than hashing for every line.
    std::deque<std::pair<int, QJsonObject>> lineAttributeCache;
    // May point into the deque across insertions, since adding at the end of a deque leaves
    // references to its elements valid.
    const std::pair<int, QJsonObject>* lastLineAttributes = nullptr;
    std::map<std::pair<unsigned, QString>, QJsonObject> inlineAttributeCache;

    // The run being collected: its attributes and its UTF-8 text, converted once when it ends.
    // A run of one piece of the document is kept as a view into it (most are), others are copied.
    const QJsonObject* pendingAttrs = nullptr;
    // A view into the document's UTF-8 buffer, used while pendingCopied is false. The buffer must
    // outlive the run.
    const char* pendingData = nullptr;
    std::size_t pendingSize = 0;
    bool pendingCopied = false;
    std::string pendingText;
    const char* docBegin = nullptr;
    const char* docEnd = nullptr;

    static const QJsonObject& empty() {
        static const QJsonObject e;
        return e;
    }

    // A line gets one block format, chosen in the order code, heading, list item, quote. A list
    // item inside a quote is thus written as a list line without the blockquote attribute.
    const QJsonObject* lineAttributes() {
        static const QJsonObject code{{QStringLiteral("code-block"), true}};
        static const QJsonObject quote{{QStringLiteral("blockquote"), true}};
        if (inCode) {
            return &code;
        }
        if (headerLevel > 0) {
            return cached(headerLevel, [&] { return QJsonObject{{QStringLiteral("header"), headerLevel}}; });
        }
        if (!itemKinds.isEmpty()) {
            // The outermost list has indent 0, which is left out of the attributes. Keys start at
            // 1000 to stay clear of the heading levels, and a step of 256 leaves room for the
            // letter: a bullet one level down gives 1000 + 256 + 98 = 1354.
            const int indent = int(lists.size()) - 1;
            // The kinds differ in their first letter: bullet, ordered, checked, unchecked.
            return cached(1000 + indent * 256 + itemKinds.last().at(0).unicode(), [&] {
                QJsonObject a{{QStringLiteral("list"), itemKinds.last()}};
                if (indent > 0) {
                    a.insert(QStringLiteral("indent"), indent);
                }
                return a;
            });
        }
        if (quoteDepth > 0) {
            return &quote;
        }
        return &empty();
    }
    template <typename Make>
    const QJsonObject* cached(int key, Make make) {
        if (lastLineAttributes && lastLineAttributes->first == key) {
            return &lastLineAttributes->second;
        }
        auto it = std::find_if(lineAttributeCache.begin(), lineAttributeCache.end(),
                               [key](const auto& entry) { return entry.first == key; });
        if (it == lineAttributeCache.end()) {
            // The container must keep its elements in place here: pendingAttrs and
            // lastLineAttributes hold pointers to them.
            lineAttributeCache.emplace_back(key, make());
            it = lineAttributeCache.end() - 1;
        }
        lastLineAttributes = &*it;
        return &it->second;
    }
    const QJsonObject* inlineAttributes(unsigned flags, bool hasLink, const QString& link) {
        if (flags == 0 && !hasLink) {
            return &empty();
        }
        // The link bit lies above the five style bits, so a bold link has 2 | 0x100 = 0x102. The
        // address is part of the key, which keeps two links side by side from sharing attributes
        // and running together.
        const auto key = std::make_pair(flags | (hasLink ? 0x100U : 0U), hasLink ? link : QString());
        auto it = inlineAttributeCache.find(key);
        if (it == inlineAttributeCache.end()) {
            // The order must follow the bits of InlineFlag: the name at index n belongs to the
            // value 1 << n.
            static const QString names[] = {QStringLiteral("italic"), QStringLiteral("bold"),
                                            QStringLiteral("strike"), QStringLiteral("code"),
                                            QStringLiteral("underline")};
            QJsonObject a;
            for (int bit = 0; bit < 5; ++bit) {
                if (flags & (1U << bit)) {
                    a.insert(names[bit], true);
                }
            }
            if (hasLink) {
                a.insert(QStringLiteral("link"), link);
            }
            it = inlineAttributeCache.emplace(key, std::move(a)).first;
        }
        return &it->second;
    }

    // Extends the pending run or starts a new one. `attrs` is compared by address, so it must come
    // from the caches or the shared constants; an equal set built elsewhere would split the run.
    void append(const char* data, std::size_t size, const QJsonObject* attrs) {
        if (size == 0) {
            return;
        }
        if (pendingAttrs != attrs) {
            flush();
            pendingAttrs = attrs;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(data);
        // The first piece of a run can stay a view if it lies in the document. Literals such as
        // "$" and decoded entities lie outside it, and the latter die when the caller returns, so
        // they are copied. The addresses are compared as integers because they may belong to
        // unrelated buffers.
        if (pendingSize == 0 && at >= reinterpret_cast<std::uintptr_t>(docBegin) &&
            at + size <= reinterpret_cast<std::uintptr_t>(docEnd)) {
            pendingData = data;
            pendingSize = size;
            return;
        }
        // A second piece turns the view into a copy, since markup may lie between the two in the
        // document. With "a" as a view and a decoded "&" to add, pendingText becomes "a" and then
        // "a&", and pendingSize goes from 1 to 2.
        if (!pendingCopied) {
            pendingText.clear();
            if (pendingSize > 0) {
                pendingText.append(pendingData, pendingSize);
            }
            pendingCopied = true;
        }
        pendingText.append(data, size);
        pendingSize += size;
    }
    // Sends the pending run, if there is one, and resets all of its fields, so the next append can
    // start with a view again. Calling it with nothing pending does no harm.
    void flush() {
        if (pendingAttrs && pendingSize > 0) {
            const char* data = pendingCopied ? pendingText.data() : pendingData;
            DeltaOp op;
            // A line end alone is about a third of all operations: they share one constant
            // text in place of each allocating its own (a later append copies it first).
            static const QString lineEnd = QStringLiteral("\n");
            if (pendingSize == 1 && data[0] == '\n') {
                op.text = lineEnd;
            } else {
                op.text = QString::fromUtf8(data, qsizetype(pendingSize));
            }
            op.attributes = *pendingAttrs;
            sink.accept(std::move(op));
        }
        pendingText.clear();
        pendingCopied = false;
        pendingSize = 0;
        pendingAttrs = nullptr;
    }
    // Adds text in the style of the innermost open span. An empty piece returns early, so it does
    // not mark the line as open.
    void text(const char* data, std::size_t size) {
        if (size == 0) {
            return;
        }
        append(data, size, inlineStack.last().attrs);
        lineHasContent = true;
    }
    void text(const QString& t) {
        const QByteArray utf8 = t.toUtf8();
        text(utf8.constData(), std::size_t(utf8.size()));
    }
    void embed(const QJsonObject& e) {
        // The text before the embed must go out first, or the embed would overtake it.
        flush();
        sink.accept(DeltaOp::insertEmbed(e));
    }
    // The break carries the block format. In a plain paragraph that is the same empty set as
    // unstyled text has, so "one", the break and "two" become one operation; in a heading the
    // break is an operation of its own.
    void endLine() {
        append("\n", 1, lineAttributes());
        lineHasContent = false;
    }
    // Leaving a paragraph inside a list item ends the line, and leaving the item then finds it
    // closed and adds no second break.
    void endLineIfOpen() {
        if (lineHasContent) {
            endLine();
        }
    }
    // Copies the enclosing state and adds one style, so styles add up: bold (2) inside italic (1)
    // gives 3. The copy also carries an enclosing link along.
    void pushInline(unsigned flag) {
        InlineState s = inlineStack.last();
        s.flags |= flag;
        s.attrs = inlineAttributes(s.flags, s.hasLink, s.link);
        inlineStack.append(std::move(s));
    }
    void pushLink(const QString& href) {
        InlineState s = inlineStack.last();
        s.hasLink = true;
        s.link = href;
        s.attrs = inlineAttributes(s.flags, true, s.link);
        inlineStack.append(std::move(s));
    }
    void popInline() {
        if (inlineStack.size() > 1) {
            inlineStack.removeLast();
        }
    }
};

// A line still open is ended before the block state changes, so it keeps the format of the block
// it began in. When a nested list opens after the text "a", the break of "a" still gets the outer
// indent. Returning 0 tells MD4C to go on.
int enterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
    auto* b = static_cast<Builder*>(user);
    switch (type) {
        case MD_BLOCK_QUOTE:
            b->endLineIfOpen();
            ++b->quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            b->endLineIfOpen();
            b->lists.append(Builder::ListLevel{type == MD_BLOCK_OL});
            break;
        case MD_BLOCK_LI: {
            b->endLineIfOpen();
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            QString kind = b->lists.isEmpty() || !b->lists.last().ordered ? QStringLiteral("bullet")
                                                                          : QStringLiteral("ordered");
            // A task mark takes the place of the list's own kind, also in a numbered list.
            if (d && d->is_task) {
                kind = (d->task_mark == 'x' || d->task_mark == 'X') ? QStringLiteral("checked")
                                                                    : QStringLiteral("unchecked");
            }
            b->itemKinds.append(kind);
            break;
        }
        case MD_BLOCK_HR:
            b->endLineIfOpen();
            b->embed({{QStringLiteral("divider"), QStringLiteral("hr")}});
            // The divider's line break has no attributes even inside a list or quote, and
            // lineHasContent stays false, so the next block adds no further break.
            b->append("\n", 1, &Builder::empty());
            break;
        case MD_BLOCK_H:
            b->endLineIfOpen();
            b->headerLevel = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
            break;
        case MD_BLOCK_CODE:
            b->endLineIfOpen();
            b->inCode = true;
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_HTML:
            b->endLineIfOpen();
            break;
        default:
            break;
    }
    return 0;
}

// The mirror of enterBlock: the line is ended first and the state undone after, since the break
// still needs this block's format.
int leaveBlock(MD_BLOCKTYPE type, void*, void* user) {
    auto* b = static_cast<Builder*>(user);
    switch (type) {
        case MD_BLOCK_QUOTE:
            b->endLineIfOpen();
            --b->quoteDepth;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            b->endLineIfOpen();
            b->lists.removeLast();
            break;
        case MD_BLOCK_LI:
            b->endLineIfOpen();
            b->itemKinds.removeLast();
            break;
        case MD_BLOCK_H:
            // Unconditional, so a heading without text still gives a header line.
            b->endLine();
            b->headerLevel = 0;
            break;
        case MD_BLOCK_CODE:
            b->endLineIfOpen();
            b->inCode = false;
            break;
        case MD_BLOCK_P:
        case MD_BLOCK_HTML:
            b->endLineIfOpen();
            break;
        default:
            break;
    }
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* user) {
    auto* b = static_cast<Builder*>(user);
    switch (type) {
        case MD_SPAN_EM:
            b->pushInline(kItalic);
            break;
        case MD_SPAN_STRONG:
            b->pushInline(kBold);
            break;
        case MD_SPAN_DEL:
            b->pushInline(kStrike);
            break;
        case MD_SPAN_CODE:
            b->pushInline(kCode);
            break;
        case MD_SPAN_U:
            b->pushInline(kUnderline);
            break;
        case MD_SPAN_A:
            b->pushLink(attrText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        case MD_SPAN_LATEXMATH:
            // leaveSpan pops once for each span, so a span that adds no style must push a copy
            // too. The dollar signs are put back into the text, as the parser strips them and a
            // later formula search needs them.
            b->inlineStack.append(b->inlineStack.last());
            b->text("$", 1);
            b->inInlineMath = true;
            break;
        case MD_SPAN_LATEXMATH_DISPLAY:
            b->inlineStack.append(b->inlineStack.last());
            b->text("$$", 2);
            break;
        default:
            b->inlineStack.append(b->inlineStack.last());
            break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* user) {
    auto* b = static_cast<Builder*>(user);
    if (type == MD_SPAN_LATEXMATH) {
        b->inInlineMath = false;
        // Written before the pop, so the closing sign has the same attributes as the formula and
        // joins its run.
        b->text("$", 1);
    } else if (type == MD_SPAN_LATEXMATH_DISPLAY) {
        b->text("$$", 2);
    }
    b->popInline();
    return 0;
}

// Called with pieces of a line, not whole lines: an entity or a break comes as a call of its own,
// and append() joins the pieces again.
int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto* b = static_cast<Builder*>(user);
    switch (type) {
        case MD_TEXT_NULLCHAR:
            b->text("\xEF\xBF\xBD", 3);  // U+FFFD
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // Soft and hard breaks both end the line with the current block format, so a bullet
            // item whose text wraps in the source gives two bullet lines.
            b->endLine();
            break;
        case MD_TEXT_ENTITY:
            b->text(decodeEntity(QString::fromUtf8(text, size)));
            break;
        default: {
            // The parser gives a line break inside "$...$" as a space of its own, not of the
            // document. An inline formula stays on one line (prices on two lines are no formula,
            // nor is a table between them), so the break stays a line break.
            if (b->inInlineMath && size == 1 &&
                !(std::less_equal<>()(b->docBegin, text) && std::less<>()(text, b->docEnd))) {
                b->endLine();
                break;
            }
            if (!b->inCode) {
                b->text(text, size);
                break;
            }
            // Code block text carries its own line ends.
            const char* end = text + size;
            while (text < end) {
                const auto* nl = static_cast<const char*>(std::memchr(text, '\n', std::size_t(end - text)));
                if (!nl) {
                    b->text(text, std::size_t(end - text));
                    break;
                }
                // The piece before the break may be empty, which text() ignores, while endLine
                // still runs; blank lines in code are kept this way. For "a\n\nb" the loop gives
                // "a", two breaks and "b".
                b->text(text, std::size_t(nl - text));
                b->endLine();
                text = nl + 1;
            }
            break;
        }
    }
    return 0;
}

int noBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int noSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
// Counts the text callbacks, not characters. The user pointer must be the int that bareParse
// passes.
int noText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

}  // namespace

namespace {

// Collects the parser's operations, which arrive merged, as they are.
class CollectingSink final : public DeltaSink {
public:
    explicit CollectingSink(qsizetype expected) { _ops.reserve(expected); }
    void accept(DeltaOp&& op) override { _ops.append(std::move(op)); }
    // Moves the list out, so it is meant to be called once, after the parse.
    [[nodiscard]] QList<DeltaOp> take() { return std::move(_ops); }

private:
    QList<DeltaOp> _ops;
};

}  // namespace

Delta MarkdownParser::toDelta(const QString& markdown) {
    // Roughly one operation per dozen characters in styled text.
    CollectingSink sink(markdown.size() / 12);
    parse(markdown, sink);
    return Delta(sink.take());
}

// Empty input skips the parser, but the sink still gets its finish(), which passes that hold back
// an operation need. The operations go to the sink during the call, in document order.
void MarkdownParser::parse(const QString& markdown, DeltaSink& sink) {
    if (!markdown.isEmpty()) {
        Builder builder(sink);
        // Must stay alive and unchanged until the last flush, since pending runs point into it.
        const QByteArray utf8 = markdown.toUtf8();
        builder.docBegin = utf8.constData();
        builder.docEnd = utf8.constData() + utf8.size();
        MD_PARSER parser{};
        parser.flags = kFlags;
        parser.enter_block = enterBlock;
        parser.leave_block = leaveBlock;
        parser.enter_span = enterSpan;
        parser.leave_span = leaveSpan;
        parser.text = onText;
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
        builder.endLineIfOpen();
        // The last run has no change of attributes after it to send it, so without this the end of
        // the document would be lost.
        builder.flush();
    }
    sink.finish();
}

// Runs MD4C with the same flags as parse() but builds no operations, and returns how often the
// text callback was called.
int MarkdownParser::bareParse(const QByteArray& utf8) {
    int texts = 0;
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = noBlock;
    parser.leave_block = noBlock;
    parser.enter_span = noSpan;
    parser.leave_span = noSpan;
    parser.text = noText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &texts);
    return texts;
}

}  // namespace vorlen::editor
