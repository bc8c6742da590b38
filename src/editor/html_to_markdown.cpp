#include "editor/html_to_markdown.h"

#include <gumbo.h>

#include <QRegularExpression>
#include <QStringList>

namespace vorlen::editor {

namespace {

struct Context {
    int listDepth = 0;
    bool inPre = false;
};

QString convertChildren(const GumboNode* node, Context& ctx);

QString collapseWhitespace(const QString& t) {
    static const QRegularExpression ws(QStringLiteral("[ \\t\\r\\n\\f]+"));
    QString out = t;
    out.replace(ws, QStringLiteral(" "));
    return out;
}

QString attr(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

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

QString quoteLines(const QString& body) {
    QStringList lines = body.trimmed().split(QLatin1Char('\n'));
    for (auto& l : lines) {
        l = QStringLiteral("> ") + l;
    }
    return lines.join(QLatin1Char('\n'));
}

QString cellText(const GumboNode* cell, Context& ctx) {
    QString t = convertChildren(cell, ctx).trimmed();
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    t.replace(QLatin1Char('|'), QStringLiteral("\\|"));
    return t;
}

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
    if (cells.isEmpty() || width == 0) {
        return {};
    }
    QString md = QStringLiteral("\n\n");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QStringList r = cells[i];
        while (r.size() < width) {
            r.append(QString());
        }
        md += QStringLiteral("| ") + r.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
        if (i == 0) {
            md += QStringLiteral("|") + QStringList(width, QStringLiteral(" --- ")).join(QLatin1Char('|')) +
                  QStringLiteral("|\n");
        }
    }
    return md + QLatin1Char('\n');
}

QString convertList(const GumboNode* node, Context& ctx, bool ordered) {
    QString md = ctx.listDepth == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
    const QString pad(ctx.listDepth * 2, QLatin1Char(' '));
    ++ctx.listDepth;
    const GumboVector& children = node->v.element.children;
    int number = 1;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(children.data[i]);
        if (c->type != GUMBO_NODE_ELEMENT || c->v.element.tag != GUMBO_TAG_LI) {
            continue;
        }
        const QString marker =
            ordered ? QString::number(number++) + QStringLiteral(". ") : QStringLiteral("- ");
        QString body = convertChildren(c, ctx).trimmed();
        md += pad + marker + body + QLatin1Char('\n');
    }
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
            const int level = int(tag - GUMBO_TAG_H1) + 1;
            return QStringLiteral("\n\n") + QString(level, QLatin1Char('#')) + QLatin1Char(' ') +
                   convertChildren(node, ctx).trimmed() + QStringLiteral("\n\n");
        }
        case GUMBO_TAG_P:
            return QStringLiteral("\n\n") + convertChildren(node, ctx).trimmed() + QStringLiteral("\n\n");
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_ARTICLE:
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
            if (ctx.inPre) {
                return convertChildren(node, ctx);
            }
            return wrapInline(convertChildren(node, ctx), QStringLiteral("`"));
        case GUMBO_TAG_PRE: {
            ctx.inPre = true;
            QString body = convertChildren(node, ctx);
            ctx.inPre = false;
            if (body.endsWith(QLatin1Char('\n'))) {
                body.chop(1);
            }
            return QStringLiteral("\n\n```\n") + body + QStringLiteral("\n```\n\n");
        }
        case GUMBO_TAG_A: {
            const QString text = convertChildren(node, ctx);
            const QString href = attr(node, "href");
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
            return convertChildren(node, ctx);
    }
}

QString convertNode(const GumboNode* node, Context& ctx) {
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
        default:
            return {};
    }
}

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
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output =
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    Context ctx;
    QString md = output->root ? convertNode(output->root, ctx) : QString();
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    static const QRegularExpression blankRuns(QStringLiteral("\\n[ \\t]*\\n(?:[ \\t]*\\n)+"));
    static const QRegularExpression lineStartBlanks(QStringLiteral("\\n +(?=[^ \\-0-9>|])"));
    md.replace(blankRuns, QStringLiteral("\n\n"));
    md.replace(lineStartBlanks, QStringLiteral("\n"));
    return md.trimmed();
}

}  // namespace vorlen::editor
