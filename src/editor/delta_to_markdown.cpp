/*
 * Turns the inserts of a Delta into Markdown text. Walker takes the ops in order and gathers
 * formatted text in _pieces until a line ends, because the block attributes that decide the prefix
 * arrive with the newline op, after the text. Embeds are rendered by processEmbedContent and go
 * straight to the output. A failed number or formula check throws ConvertError, which convert
 * turns into a placeholder for the whole result, while a bad table or quote gets a placeholder of
 * its own.
 */
#include "editor/delta_to_markdown.h"

#include "editor/embed_catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcToMarkdown, "vorlen.editor.tomarkdown", QtInfoMsg)

namespace vorlen::editor {

namespace {

struct ConvertError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Only a JSON true counts; 1 or "true" does not switch a style on.
bool isTrue(const QJsonObject& a, const char* key) {
    return a.value(QLatin1String(key)).toBool(false) == true && a.value(QLatin1String(key)).isBool();
}

// Accepts 2 and 2.0 alike, since both are read as doubles; 2.5 or a string throws and so ends the
// whole conversion.
int strictInt(const QJsonValue& v, const char* what) {
    if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble()))) {
        throw ConvertError(std::string(what) + " is not an integer");
    }
    return int(v.toDouble());
}

// Code wins and drops the other styles and the link, as Markdown shows the inside of a code span
// literally. Otherwise the marks nest from the inside out, link last: "x" with bold, italic and
// link u gives [_**x**_](u).
QString applyInlineFormatting(const QString& piece, const QJsonObject& a) {
    if (isTrue(a, "code")) {
        return QLatin1Char('`') + piece + QLatin1Char('`');
    }
    QString t = piece;
    if (isTrue(a, "bold")) {
        t = QStringLiteral("**") + t + QStringLiteral("**");
    }
    if (isTrue(a, "italic")) {
        t = QLatin1Char('_') + t + QLatin1Char('_');
    }
    if (isTrue(a, "strike")) {
        t = QStringLiteral("~~") + t + QStringLiteral("~~");
    }
    if (isTrue(a, "underline")) {
        t = QStringLiteral("<u>") + t + QStringLiteral("</u>");
    }
    if (isTrue(a, "superscript")) {
        t = QStringLiteral("<sup>") + t + QStringLiteral("</sup>");
    }
    if (isTrue(a, "subscript")) {
        t = QStringLiteral("<sub>") + t + QStringLiteral("</sub>");
    }
    if (a.contains(QStringLiteral("link")) && !a.value(QStringLiteral("link")).isNull()) {
        t = QLatin1Char('[') + t + QStringLiteral("](") +
            a.value(QStringLiteral("link")).toVariant().toString() + QLatin1Char(')');
    }
    return t;
}

// Keeps just the line-level keys with a non-null value, so an empty result means a plain line;
// endLine relies on that.
QJsonObject extractBlockAttributes(const QJsonObject& a) {
    QJsonObject b;
    for (const char* key : {"header", "list", "blockquote", "code-block", "align", "indent"}) {
        const QString k = QLatin1String(key);
        if (a.contains(k) && !a.value(k).isNull()) {
            b.insert(k, a.value(k));
        }
    }
    return b;
}

// The first match wins: header, then list, then blockquote. Header 2 gives "## ", and a bullet at
// indent 2 gives four spaces and "- ".
QString blockPrefix(const QJsonObject& b) {
    if (b.contains(QStringLiteral("header"))) {
        return QString(strictInt(b.value(QStringLiteral("header")), "header"), QLatin1Char('#')) +
               QLatin1Char(' ');
    }
    if (b.contains(QStringLiteral("list"))) {
        const int indent =
            b.contains(QStringLiteral("indent")) ? strictInt(b.value(QStringLiteral("indent")), "indent") : 0;
        const QString pad(std::max(0, indent) * 2, QLatin1Char(' '));
        const QString list = b.value(QStringLiteral("list")).toString();
        if (list == QStringLiteral("ordered")) {
            // Markdown renderers count the items themselves, so each one can be written as 1.
            return pad + QStringLiteral("1. ");
        }
        if (list == QStringLiteral("bullet")) {
            return pad + QStringLiteral("- ");
        }
        if (list == QStringLiteral("checked")) {
            return pad + QStringLiteral("- [x] ");
        }
        if (list == QStringLiteral("unchecked")) {
            return pad + QStringLiteral("- [ ] ");
        }
        return pad;
    }
    if (isTrue(b, "blockquote")) {
        return QStringLiteral("> ");
    }
    return {};
}

// Joins the text inserts of a quoted op list into one line; newlines turn into spaces because the
// caller writes a single "> " prefix. Entries whose insert isn't a string are skipped.
QString extractTextFromQuote(const QJsonArray& list) {
    QString out;
    for (const auto& e : list) {
        const QJsonValue ins = e.toObject().value(QStringLiteral("insert"));
        if (e.isObject() && ins.isString()) {
            out += ins.toString().replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
        }
    }
    return out.trimmed();
}

// The leading newline ends text that was flushed without one, and the blank line after the body
// sets it apart from what follows.
QString block(const QString& body) {
    return QStringLiteral("\n") + body + QStringLiteral("\n\n");
}

// The first known key decides. An empty result tells Walker to write nothing and to go on
// gathering the current line.
QString processEmbedContent(const QJsonObject& embed) {
    auto has = [&](const QString& k) { return embed.contains(k); };
    if (has(QStringLiteral("image"))) {
        const QJsonValue v = embed.value(QStringLiteral("image"));
        return v.isString() && !v.toString().isEmpty()
                   ? block(QStringLiteral("![](") + v.toString() + QLatin1Char(')'))
                   : QString();
    }
    if (has(QStringLiteral("video"))) {
        const QJsonValue v = embed.value(QStringLiteral("video"));
        return v.isString() && !v.toString().isEmpty()
                   ? block(QStringLiteral("[视频](") + v.toString() + QLatin1Char(')'))
                   : QString();
    }
    if (has(embed_kind::kTable)) {
        const QString md = DeltaToMarkdownConverter::convertTableToMarkdown(embed.value(embed_kind::kTable));
        return md.isEmpty() ? QString() : block(md);
    }
    if (has(embed_kind::kTag)) {
        const QJsonValue v = embed.value(embed_kind::kTag);
        const QString name = v.isObject()
                                 ? v.toObject().value(QStringLiteral("name")).toString(QStringLiteral("tag"))
                                 : v.toVariant().toString();
        return QLatin1Char('#') + name + QLatin1Char(' ');
    }
    if (has(embed_kind::kLatexMath)) {
        const QJsonValue v = embed.value(embed_kind::kLatexMath);
        if (!v.isString()) {
            throw ConvertError("latex-math value is not text");
        }
        const QString s = v.toString();
        // Exactly 50 units still go inline; 51, or a newline, makes a display block.
        if (s.contains(QLatin1Char('\n')) || s.size() > 50) {
            return block(QStringLiteral("$$") + s + QStringLiteral("$$"));
        }
        return QLatin1Char('$') + s + QLatin1Char('$');
    }
    if (has(embed_kind::kMention)) {
        const QJsonValue v = embed.value(embed_kind::kMention);
        if (!v.isString()) {
            return QStringLiteral("[引用内容]");
        }
        QJsonParseError err;
        // The mention value is itself JSON in a string, a list of ops. Text that doesn't parse
        // gives the placeholder, while valid JSON other than a non-empty array gives nothing.
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &err);
        if (err.error != QJsonParseError::NoError) {
            return QStringLiteral("[引用内容]");
        }
        if (doc.isArray() && !doc.array().isEmpty()) {
            return block(QStringLiteral("> ") + extractTextFromQuote(doc.array()));
        }
        return {};
    }
    if (has(embed_kind::kStyledMention)) {
        const QJsonValue v = embed.value(embed_kind::kStyledMention);
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            // A title key wins even when its value is empty; text is looked at only without it.
            const QString title =
                o.contains(QStringLiteral("title"))  ? o.value(QStringLiteral("title")).toVariant().toString()
                : o.contains(QStringLiteral("text")) ? o.value(QStringLiteral("text")).toVariant().toString()
                                                     : QStringLiteral("mention");
            return QLatin1Char('@') + title + QLatin1Char(' ');
        }
        return QLatin1Char('@') + v.toVariant().toString() + QLatin1Char(' ');
    }
    if (has(embed_kind::kDivider)) {
        return block(QStringLiteral("---"));
    }
    qCWarning(lcToMarkdown) << "未知的 embed 类型: " << embed.keys();
    return {};
}

class Walker {
public:
    QString run(const Delta& delta) {
        for (const auto& op : delta.ops()) {
            if (!op.isInsert()) {
                continue;
            }
            if (op.isEmbed()) {
                const QString md = processEmbedContent(op.embed);
                if (!md.isEmpty()) {
                    flushPieces();
                    _out += md;
                }
            } else if (op.text == QStringLiteral("\n")) {
                // Block attributes are read only from an op that is exactly one newline.
                endLine(extractBlockAttributes(op.attributes));
            } else {
                textInsert(op);
            }
        }
        // The last line may lack a newline; its text goes out before the fence is closed, so it
        // stays inside an open code block.
        flushPieces();
        closeCode();
        return _out.trimmed();
    }

private:
    // Each newline inside a longer text ends a plain line, and what follows the last one waits in
    // _pieces. "a\nb" writes "a" and keeps "b" for whatever ends its line.
    void textInsert(const DeltaOp& op) {
        const QStringList pieces = op.text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].isEmpty()) {
                _pieces += applyInlineFormatting(pieces[i], op.attributes);
            }
            if (i + 1 < pieces.size()) {
                closeCode();
                _out += _pieces + QLatin1Char('\n');
                _pieces.clear();
            }
        }
    }
    void endLine(const QJsonObject& b) {
        if (isTrue(b, "code-block")) {
            // The fence opens on the first code line only; the code lines after it share it until
            // closeCode runs.
            if (!_inCode) {
                _out += QStringLiteral("```\n");
                _inCode = true;
            }
            _out += _pieces + QLatin1Char('\n');
            _pieces.clear();
            return;
        }
        closeCode();
        if (!_pieces.isEmpty()) {
            _out += blockPrefix(b) + _pieces + QLatin1Char('\n');
        } else if (b.isEmpty()) {
            // An empty plain line is kept as a blank line; an empty line with block attributes
            // writes nothing.
            _out += QLatin1Char('\n');
        }
        _pieces.clear();
    }
    void closeCode() {
        if (_inCode) {
            _out += QStringLiteral("```\n");
            _inCode = false;
        }
    }
    void flushPieces() {
        _out += _pieces;
        _pieces.clear();
    }

    QString _out;
    QString _pieces;
    bool _inCode = false;
};

}  // namespace

QString DeltaToMarkdownConverter::convert(const Delta& delta) {
    try {
        return Walker().run(delta);
    } catch (const std::exception& e) {
        qCWarning(lcToMarkdown) << "Delta 转 Markdown 失败: " << e.what();
        return QStringLiteral("[转换失败]");
    }
}

// Takes the table as an object or as a JSON string. Bad input returns a placeholder rather than
// throwing, so the rest of the document still converts.
QString DeltaToMarkdownConverter::convertTableToMarkdown(const QJsonValue& value) {
    QJsonObject o;
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isObject()) {
            return QStringLiteral("[表格解析失败]");
        }
        o = doc.object();
    } else if (value.isObject()) {
        o = value.toObject();
    } else {
        return QStringLiteral("[表格解析失败]");
    }
    const auto table = TableData::fromJson(o);
    if (!table) {
        qCWarning(lcToMarkdown) << "表格转换失败: "
                                << "bad table data";
        return QStringLiteral("[表格转换失败]");
    }
    if (table->headers.isEmpty() && table->rows.isEmpty()) {
        return QStringLiteral("[空表格]");
    }
    QString md;
    const qsizetype n = table->headers.size();
    if (n > 0) {
        md += QStringLiteral("| ") + table->headers.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
        QStringList seps;
        for (qsizetype i = 0; i < n; ++i) {
            // A missing alignment counts as left, and an unknown value ends up as "---" too.
            const QString a = i < table->alignments.size() ? table->alignments[i] : QStringLiteral("left");
            seps.append(a == QStringLiteral("center")  ? QStringLiteral(":---:")
                        : a == QStringLiteral("right") ? QStringLiteral("---:")
                                                       : QStringLiteral("---"));
        }
        md += QStringLiteral("| ") + seps.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
    }
    for (const auto& row : table->rows) {
        md += QStringLiteral("| ") + row.join(QStringLiteral(" | "));
        // Pads a short row to the header width: ["a"] under three headers becomes "| a |  |  |". A
        // longer row keeps its extra cells.
        for (qsizetype i = row.size(); i < n; ++i) {
            md += QStringLiteral(" | ");
        }
        md += QStringLiteral(" |\n");
    }
    return md;
}

}  // namespace vorlen::editor
