#include "editor/markdown_parser.h"

#include <QHash>

#include <md4c.h>

namespace vorlen::editor {

namespace {

constexpr unsigned kFlags = MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                            MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_LATEXMATHSPANS;

QString attrText(const MD_ATTRIBUTE& a) {
    return QString::fromUtf8(a.text, a.size);
}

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
        const QString body = e.mid(2, e.size() - 3);
        const uint code = body.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) ? body.mid(1).toUInt(&ok, 16)
                                                                                 : body.toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
    }
    return e;
}

struct Builder {
    struct ListLevel {
        bool ordered = false;
    };
    Delta delta;
    QList<QJsonObject> inlineStack{QJsonObject()};
    QList<ListLevel> lists;
    QList<QString> itemKinds;  // per open list item: "bullet", "ordered", "checked", "unchecked"
    int quoteDepth = 0;
    int headerLevel = 0;
    bool inCode = false;
    bool lineHasContent = false;

    // Line attributes repeat on every line of a block: built once per distinct form and shared.
    QHash<int, QJsonObject> lineAttributeCache;

    QJsonObject lineAttributes() {
        static const QJsonObject code{{QStringLiteral("code-block"), true}};
        static const QJsonObject quote{{QStringLiteral("blockquote"), true}};
        if (inCode) {
            return code;
        }
        if (headerLevel > 0) {
            return cached(headerLevel, [&] { return QJsonObject{{QStringLiteral("header"), headerLevel}}; });
        }
        if (!itemKinds.isEmpty()) {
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
            return quote;
        }
        return {};
    }
    template <typename Make>
    QJsonObject cached(int key, Make make) {
        auto it = lineAttributeCache.find(key);
        if (it == lineAttributeCache.end()) {
            it = lineAttributeCache.insert(key, make());
        }
        return *it;
    }
    void text(const QString& t) {
        if (t.isEmpty()) {
            return;
        }
        delta.insert(t, inlineStack.last());
        lineHasContent = true;
    }
    void endLine() {
        delta.insert(QStringLiteral("\n"), lineAttributes());
        lineHasContent = false;
    }
    void endLineIfOpen() {
        if (lineHasContent) {
            endLine();
        }
    }
    void pushInline(const QString& key, const QJsonValue& value) {
        QJsonObject a = inlineStack.last();
        a.insert(key, value);
        inlineStack.append(a);
    }
    void popInline() {
        if (inlineStack.size() > 1) {
            inlineStack.removeLast();
        }
    }
};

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
            if (d && d->is_task) {
                kind = (d->task_mark == 'x' || d->task_mark == 'X') ? QStringLiteral("checked")
                                                                    : QStringLiteral("unchecked");
            }
            b->itemKinds.append(kind);
            break;
        }
        case MD_BLOCK_HR:
            b->endLineIfOpen();
            b->delta.insertEmbed({{QStringLiteral("divider"), QStringLiteral("hr")}});
            b->delta.insert(QStringLiteral("\n"));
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
            b->pushInline(QStringLiteral("italic"), true);
            break;
        case MD_SPAN_STRONG:
            b->pushInline(QStringLiteral("bold"), true);
            break;
        case MD_SPAN_DEL:
            b->pushInline(QStringLiteral("strike"), true);
            break;
        case MD_SPAN_CODE:
            b->pushInline(QStringLiteral("code"), true);
            break;
        case MD_SPAN_U:
            b->pushInline(QStringLiteral("underline"), true);
            break;
        case MD_SPAN_A:
            b->pushInline(QStringLiteral("link"), attrText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
            break;
        case MD_SPAN_LATEXMATH:
            b->inlineStack.append(b->inlineStack.last());
            b->text(QStringLiteral("$"));
            break;
        case MD_SPAN_LATEXMATH_DISPLAY:
            b->inlineStack.append(b->inlineStack.last());
            b->text(QStringLiteral("$$"));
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
        b->text(QStringLiteral("$"));
    } else if (type == MD_SPAN_LATEXMATH_DISPLAY) {
        b->text(QStringLiteral("$$"));
    }
    b->popInline();
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto* b = static_cast<Builder*>(user);
    switch (type) {
        case MD_TEXT_NULLCHAR:
            b->text(QStringLiteral("\uFFFD"));
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            b->endLine();
            break;
        case MD_TEXT_ENTITY:
            b->text(decodeEntity(QString::fromUtf8(text, size)));
            break;
        default: {
            const QString t = QString::fromUtf8(text, size);
            if (!b->inCode) {
                b->text(t);
                break;
            }
            // Code block text carries its own line ends.
            qsizetype from = 0;
            while (from < t.size()) {
                const qsizetype nl = t.indexOf(QLatin1Char('\n'), from);
                if (nl < 0) {
                    b->text(t.mid(from));
                    break;
                }
                b->text(t.mid(from, nl - from));
                b->endLine();
                from = nl + 1;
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
int noText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

}  // namespace

Delta MarkdownParser::toDelta(const QString& markdown) {
    Builder builder;
    if (markdown.isEmpty()) {
        return {};
    }
    const QByteArray utf8 = markdown.toUtf8();
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
    builder.endLineIfOpen();
    return builder.delta;
}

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
