/*
 * Turns an HTML fragment into Markdown in four stages: a scan of the raw tags that estimates the
 * nesting, a gumbo parse, a recursive walk that returns strings, and a tidy-up of blank lines. The
 * scan has to come first, because it refuses deep input before the parser spends time on it. The
 * walk goes through convertNode, which picks by node type, and convertElement, which picks by tag;
 * table, list and plain elements come back to convertNode through convertChildren. One Context
 * travels by reference through the whole walk. Block elements put newlines around themselves
 * freely and rely on the tidy-up to shrink the runs.
 */
#include "editor/html_to_markdown.h"

#include <gumbo.h>

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

Q_LOGGING_CATEGORY(lcHtmlToMarkdown, "vorlen.editor.html", QtInfoMsg)

namespace vorlen::editor {

namespace {

// State of a single conversion; convert makes a fresh one for each call, so nothing carries over
// between fragments.
struct Context {
    // Lists open around the current node: two blanks of indent for each, and 0 marks an outermost
    // list, which gets blank lines around it.
    int listDepth = 0;
    // While set, text keeps its whitespace and nested code elements add no backticks.
    bool inPre = false;
    // Nodes on the current recursion path, counted by DepthLevel.
    int depth = 0;
    // Stays set once raised: later convertNode calls return nothing, and convert drops the partial
    // text.
    bool tooDeep = false;
};

/// One level down the tree for as long as it lives.
struct DepthLevel {
    // Holds a reference, so the counter must outlive the guard; the destructor restores it on
    // every return path.
    explicit DepthLevel(int& d) : depth(++d) {}
    ~DepthLevel() { --depth; }
    DepthLevel(const DepthLevel&) = delete;
    DepthLevel& operator=(const DepthLevel&) = delete;
    int& depth;
};

// The comparison is exact, so callers pass names already in lower case.
bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that have no end tag. Pushed on the open stack they would never be popped by a tag of
// their own, and a long run of line breaks would count as deep nesting.
bool isVoid(std::string_view n) {
    return isOneOf(n, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                       "source", "track", "wbr", "keygen", "basefont", "bgsound", "frame"});
}

/// Elements a parser may re-open after a block closes around them: they are never taken off.
bool isFormatting(std::string_view n) {
    return isOneOf(
        n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// The end tag of a table part searches past open cells, so "</tr>" closes a row whose td is still
// open. Other end tags stop at the cell: "</div>" inside a td leaves a div opened outside the
// table alone.
bool isScopeBoundary(std::string_view n, bool tableEnd) {
    if (tableEnd) {
        return isOneOf(n, {"table", "template", "html"});
    }
    return isOneOf(n, {"table", "td", "th", "caption", "template", "applet", "marquee", "object", "html",
                       "button", "svg", "math"});
}

/// Takes off the stack the nearest open `name` (and what lies above it but formatting elements);
/// nothing when a scope boundary comes first, as a parser ignores such an end tag.
void closeNearest(std::vector<std::string>& open, std::string_view name) {
    const bool tableEnd = isOneOf(name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption"});
    for (size_t i = open.size(); i-- > 0;) {
        // The name is tested before the boundary, so "</table>" closes a table although a table is
        // itself a boundary.
        if (open[i] == name) {
            // With div, p, b, span open, "</p>" leaves div, b: the span goes with the paragraph
            // while the formatting element stays counted.
            std::vector<std::string> kept;
            for (size_t j = i + 1; j < open.size(); ++j) {
                if (isFormatting(open[j])) {
                    kept.push_back(open[j]);
                }
            }
            open.resize(i);
            open.insert(open.end(), kept.begin(), kept.end());
            return;
        }
        if (isScopeBoundary(open[i], tableEnd)) {
            return;
        }
    }
}

/// True when the element nesting of `html` stays within `limit`, estimated from its tags without
/// building a tree. The estimate errs deep: end tags close only what a parser would close, and
/// text elements (scripts, styles, text areas) hide no tags.
bool nestingWithin(const QByteArray& html, int limit) {
    // Keeps the names of the open elements on a stack and gives up at the first push beyond the
    // limit. With a limit of 2, "<div><p><b>" fails at the third push.
    const std::string_view t(html.constData(), size_t(html.size()));
    std::vector<std::string> open;
    const auto lower = [](std::string_view s) {
        std::string out(s);
        // The cast to uchar matters: tolower and its kin are undefined for the negative values a
        // char may hold in UTF-8 text.
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return char(std::tolower(uchar(c))); });
        return out;
    };
    const auto isNameChar = [](char c) { return std::isalnum(uchar(c)) || c == '-' || c == ':'; };
    size_t i = 0;
    while ((i = t.find('<', i)) != std::string_view::npos) {
        // Tags inside a comment do not count. One that is never closed takes the rest of the text,
        // which ends the loop.
        if (t.compare(i, 4, "<!--") == 0) {
            const size_t end = t.find("-->", i + 4);
            i = end == std::string_view::npos ? t.size() : end + 3;
            continue;
        }
        const bool closing = i + 1 < t.size() && t[i + 1] == '/';
        size_t n = i + (closing ? 2 : 1);
        // A "<" without a letter behind it, as in "a < b" or a doctype, opens nothing; the scan
        // goes on just after it.
        if (n >= t.size() || !std::isalpha(uchar(t[n]))) {
            i = n;
            continue;
        }
        const size_t nameStart = n;
        while (n < t.size() && isNameChar(t[n])) {
            ++n;
        }
        const std::string name = lower(t.substr(nameStart, n - nameStart));
        // The tag's end, past quoted attribute values.
        char quote = 0;
        while (n < t.size() && (quote || t[n] != '>')) {
            // Inside a value only the quote that opened it can end it, so the ">" in title="a>b"
            // does not end the tag, nor does an apostrophe between double quotes.
            if (quote ? t[n] == quote : (t[n] == '"' || t[n] == '\'')) {
                quote = quote ? 0 : t[n];
            }
            ++n;
        }
        const bool selfClosed = n > 0 && n < t.size() && t[n - 1] == '/';
        // For a tag cut off by the end of the text this lands one past the end, where find reports
        // npos and the loop stops.
        i = n + 1;
        if (closing) {
            closeNearest(open, name);
            continue;
        }
        // Everything after this tag is text, so the nesting cannot grow any further.
        if (name == "plaintext") {
            break;
        }
        // The content of these elements is text, so a "<div>" in a script string is skipped. The
        // element is never pushed; the main loop meets its end tag next and finds nothing of that
        // name to close.
        if (isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"})) {
            size_t k = i;
            // The text runs to this element's own end tag.
            while ((k = t.find("</", k)) != std::string_view::npos) {
                if (lower(t.substr(k + 2, name.size())) == name) {
                    break;
                }
                k += 2;
            }
            i = k == std::string_view::npos ? t.size() : k;
            continue;
        }
        // Only inside SVG or MathML does "/>" close an element.
        const bool foreign = std::any_of(open.begin(), open.end(),
                                         [](const std::string& o) { return o == "svg" || o == "math"; });
        if (isVoid(name) || (selfClosed && foreign)) {
            continue;
        }
        open.push_back(name);
        if (int(open.size()) > limit) {
            return false;
        }
    }
    return true;
}

// Declared ahead because the table and list converters recurse through it.
QString convertChildren(const GumboNode* node, Context& ctx);

// Turns "a\n   b" into "a b", as a browser would show it. The non-breaking space is not in the
// class and survives.
QString collapseWhitespace(const QString& t) {
    static const QRegularExpression ws(QStringLiteral("[ \\t\\r\\n\\f]+"));
    QString out = t;
    out.replace(ws, QStringLiteral(" "));
    return out;
}

// A missing attribute gives a null string, which isEmpty treats like one present without a value.
QString attr(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

// With "**" as the mark, " bold " becomes " **bold** ", since Markdown does not read a marker
// followed by a blank as an opening one. Blank content comes back unmarked, because bare markers
// would show up as text. The first character of the trimmed text is the first non-blank one of the
// input, so its index is the length of the leading blanks.
QString wrapInline(const QString& inner, const QString& mark) {
    const QString t = inner.trimmed();
    if (t.isEmpty()) {
        return inner;
    }
    // Markers hug the text; surrounding blanks stay outside.
    const qsizetype lead = inner.indexOf(t.at(0));
    const QString before = inner.left(lead);
    const QString after = inner.mid(lead + t.size());
    return before + mark + t + mark + after;
}

// Blank lines get the mark too, which keeps several paragraphs in one quote. A nested quote has
// its own marks already and becomes "> > text".
QString quoteLines(const QString& body) {
    QStringList lines = body.trimmed().split(QLatin1Char('\n'));
    for (auto& l : lines) {
        l = QStringLiteral("> ") + l;
    }
    return lines.join(QLatin1Char('\n'));
}

// A pipe-table row has to stay on one line and "|" ends a cell, so line breaks turn into blanks
// and "a|b" is written as "a\|b".
QString cellText(const GumboNode* cell, Context& ctx) {
    QString t = convertChildren(cell, ctx).trimmed();
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return t;
}

// Goes down through sections such as tbody but not into a row it has found, so the rows of a table
// nested in a cell are left to that cell's own conversion.
void collectRows(const GumboNode* node, QList<const GumboNode*>& rows) {
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(children.data[i]);
        if (c->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        if (c->v.element.tag == GUMBO_TAG_TR) {
            rows.append(c);
        } else {
            collectRows(c, rows);
        }
    }
}

// Collects the cells first, because the separator and the padding need the width of the widest
// row.
QString convertTable(const GumboNode* table, Context& ctx) {
    QList<const GumboNode*> rows;
    collectRows(table, rows);
    QList<QStringList> cells;
    qsizetype width = 0;
    for (const auto* row : rows) {
        QStringList r;
        const GumboVector& children = row->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* c = static_cast<const GumboNode*>(children.data[i]);
            if (c->type == GUMBO_NODE_ELEMENT &&
                (c->v.element.tag == GUMBO_TAG_TD || c->v.element.tag == GUMBO_TAG_TH)) {
                r.append(cellText(c, ctx));
            }
        }
        width = std::max(width, r.size());
        cells.append(r);
    }
    // A table without rows, or with rows that hold no cells, yields nothing at all, its caption
    // included.
    if (cells.isEmpty() || width == 0) {
        return {};
    }
    QString md = QStringLiteral("\n\n");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QStringList r = cells[i];
        // Short rows are filled with empty cells: in a table three wide, a row of two gets one
        // more.
        while (r.size() < width) {
            r.append(QString());
        }
        md += QStringLiteral("| ") + r.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
        // The first row serves as the header even when it is made of td cells, because a pipe
        // table needs one. For a width of 2 the separator reads "| --- | --- |".
        if (i == 0) {
            md += QStringLiteral("|") + QStringList(width, QStringLiteral(" --- ")).join(QLatin1Char('|')) +
                  QStringLiteral("|\n");
        }
    }
    return md + QLatin1Char('\n');
}

// An item "a" holding a list with "b" becomes "- a" and below it "  - b": the inner list starts
// with a newline and pads by its own depth, and the outer item trims only the ends of its body.
QString convertList(const GumboNode* node, Context& ctx, bool ordered) {
    QString md = ctx.listDepth == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
    const QString pad(ctx.listDepth * 2, QLatin1Char(' '));
    // Raised after the padding is made, so the outermost list has no indent and the lists in its
    // items get two blanks.
    ++ctx.listDepth;
    const GumboVector& children = node->v.element.children;
    int number = 1;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(children.data[i]);
        if (c->type != GUMBO_NODE_ELEMENT || c->v.element.tag != GUMBO_TAG_LI) {
            continue;
        }
        // Numbers count up from 1; a start attribute is not read.
        const QString marker =
            ordered ? QString::number(number++) + QStringLiteral(". ") : QStringLiteral("- ");
        QString body = convertChildren(c, ctx).trimmed();
        md += pad + marker + body + QLatin1Char('\n');
    }
    // Lowered before the test below, so that just the outermost list adds a closing blank line.
    --ctx.listDepth;
    return md + (ctx.listDepth == 0 ? QStringLiteral("\n") : QString());
}

QString convertElement(const GumboNode* node, Context& ctx) {
    const GumboTag tag = node->v.element.tag;
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TITLE:
            return {};
        case GUMBO_TAG_H1:
        case GUMBO_TAG_H2:
        case GUMBO_TAG_H3:
        case GUMBO_TAG_H4:
        case GUMBO_TAG_H5:
        case GUMBO_TAG_H6: {
            // gumbo numbers its heading tags in a row, so the distance from H1 gives the level: H3
            // is 2 + 1, hence "###".
            const int level = int(tag - GUMBO_TAG_H1) + 1;
            return QStringLiteral("\n\n") + QString(level, QLatin1Char('#')) + QLatin1Char(' ') +
                   convertChildren(node, ctx).trimmed() + QStringLiteral("\n\n");
        }
        case GUMBO_TAG_P:
            return QStringLiteral("\n\n") + convertChildren(node, ctx).trimmed() + QStringLiteral("\n\n");
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
            // One newline on either side is enough to end a line; two neighbouring blocks end up a
            // blank line apart.
            return QStringLiteral("\n") + convertChildren(node, ctx) + QStringLiteral("\n");
        case GUMBO_TAG_BR:
            return QStringLiteral("\n");
        case GUMBO_TAG_HR:
            return QStringLiteral("\n\n---\n\n");
        case GUMBO_TAG_STRONG:
        case GUMBO_TAG_B:
            return wrapInline(convertChildren(node, ctx), QStringLiteral("**"));
        case GUMBO_TAG_EM:
        case GUMBO_TAG_I:
            return wrapInline(convertChildren(node, ctx), QStringLiteral("*"));
        case GUMBO_TAG_DEL:
        case GUMBO_TAG_S:
        case GUMBO_TAG_STRIKE:
            return wrapInline(convertChildren(node, ctx), QStringLiteral("~~"));
        case GUMBO_TAG_CODE:
            // Inside a preformatted block the fence already marks the code, and backticks would
            // appear as part of it.
            if (ctx.inPre) {
                return convertChildren(node, ctx);
            }
            return wrapInline(convertChildren(node, ctx), QStringLiteral("`"));
        case GUMBO_TAG_PRE: {
            ctx.inPre = true;
            QString body = convertChildren(node, ctx);
            ctx.inPre = false;
            // The closing fence brings its own newline, so one at the end of the body would show
            // as an empty last line.
            if (body.endsWith(QLatin1Char('\n'))) {
                body.chop(1);
            }
            return QStringLiteral("\n\n```\n") + body + QStringLiteral("\n```\n\n");
        }
        case GUMBO_TAG_A: {
            const QString text = convertChildren(node, ctx);
            const QString href = attr(node, "href");
            // An anchor without a target stays plain text, and a link without visible text, such
            // as one around blanks, gets no brackets.
            if (href.isEmpty() || text.trimmed().isEmpty()) {
                return text;
            }
            return QLatin1Char('[') + text.trimmed() + QStringLiteral("](") + href + QLatin1Char(')');
        }
        case GUMBO_TAG_IMG:
            return QStringLiteral("![") + attr(node, "alt") + QStringLiteral("](") + attr(node, "src") +
                   QLatin1Char(')');
        case GUMBO_TAG_UL:
            return convertList(node, ctx, false);
        case GUMBO_TAG_OL:
            return convertList(node, ctx, true);
        case GUMBO_TAG_BLOCKQUOTE:
            return QStringLiteral("\n\n") + quoteLines(convertChildren(node, ctx)) + QStringLiteral("\n\n");
        case GUMBO_TAG_TABLE:
            return convertTable(node, ctx);
        default:
            // Unknown elements lose their tag but keep their content.
            return convertChildren(node, ctx);
    }
}

QString convertNode(const GumboNode* node, Context& ctx) {
    // The tag estimate keeps trees shallow; this guards the stack should a parser build deeper.
    if (ctx.tooDeep || ctx.depth > HtmlToMarkdown::kMaxDepth * 2) {
        ctx.tooDeep = true;
        return {};
    }
    // Needs a name: an unnamed guard would be destroyed at once and the level never counted.
    const DepthLevel level(ctx.depth);
    switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: {
            const QString t = QString::fromUtf8(node->v.text.text);
            return ctx.inPre ? t : collapseWhitespace(t);
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return convertElement(node, ctx);
        // Comments and other node kinds add nothing to the output.
        default:
            return {};
    }
}

// Reads the element member of the node, so it must be given an element or a template.
QString convertChildren(const GumboNode* node, Context& ctx) {
    QString out;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        out += convertNode(static_cast<const GumboNode*>(children.data[i]), ctx);
    }
    return out;
}

}  // namespace

QString HtmlToMarkdown::convert(const QString& html) {
    // Kept in a local because the gumbo tree points into this buffer until it is destroyed.
    const QByteArray utf8 = html.toUtf8();
    if (!nestingWithin(utf8, kMaxDepth)) {
        qCWarning(lcHtmlToMarkdown) << "HTML nested deeper than" << kMaxDepth << "refused, bytes"
                                    << utf8.size();
        return {};
    }
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded parse error keeps a copy of the open elements: nothing reads them.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    Context ctx;
    QString md = output->root ? convertNode(output->root, ctx) : QString();
    // Comes after the walk, which reads the tree; the Markdown holds its own copies of the text.
    gumbo_destroy_output(&options, output);
    // Refuses the whole fragment rather than return Markdown with parts missing.
    if (ctx.tooDeep) {
        qCWarning(lcHtmlToMarkdown) << "HTML tree deeper than" << 2 * kMaxDepth << "refused";
        return {};
    }
    // Three or more newlines with nothing but blanks between them become one empty line.
    static const QRegularExpression blankRuns(QStringLiteral("\\n[ \\t]*\\n(?:[ \\t]*\\n)+"));
    // Strips the indent of ordinary text but not before "-", digits, ">" or "|", which keeps the
    // indent of nested list items. The blank in the excluded set stops the match from taking just
    // part of an indent.
    static const QRegularExpression lineStartBlanks(QStringLiteral("\\n +(?=[^ \\-0-9>|])"));
    md.replace(blankRuns, QStringLiteral("\n\n"));
    md.replace(lineStartBlanks, QStringLiteral("\n"));
    return md.trimmed();
}

}  // namespace vorlen::editor
