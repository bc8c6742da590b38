/*
 * Flattens a note's items into insert operations in which a line is closed by a "\n" operation
 * holding that line's attributes. Each non-empty item is tried as embed JSON first. What is not an
 * embed has its attributes turned into a map, divided between line and run, and its text cut at
 * line breaks. Output keeps the order of the items, and an embed drops the attributes of its item.
 */
#include "export/pdf_delta_processor.h"

#include <QJsonDocument>

#include "foundation/local_log.h"

namespace vorlen::exporting {
namespace {

const QStringList kLineKeys{"header", "list", "align", "indent", "blockquote", "code-block"};
const QStringList kEmbedKeys{"styled-image", "styled-video",   "styled-file", "styled-audio",
                             "latex-math",   "styled-mention", "styled-tag",  "styled-embedQuote-mention",
                             "table",        "divider"};

QJsonObject op(const QJsonValue& insert, const QJsonObject& attributes = {}) {
    QJsonObject o{{QStringLiteral("insert"), insert}};
    if (!attributes.isEmpty()) {
        o.insert(QStringLiteral("attributes"), attributes);
    }
    return o;
}

}  // namespace

// Text that merely looks like JSON stays text: {"a":1} parses but has none of the known keys at
// its top level, so it yields nothing.
std::optional<QJsonObject> PdfDeltaProcessor::embedOf(const QString& insert) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(insert.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    for (const QString& key : kEmbedKeys) {
        if (o.contains(key)) {
            return o;
        }
    }
    return std::nullopt;
}

// A false flag is left out like an absent one, while a string, header or indent that is present is
// written even when empty or 0.
QJsonObject PdfDeltaProcessor::convertContentItemAttributes(const Attributes& a) {
    QJsonObject o;
    auto flag = [&](const char* key, const std::optional<bool>& v) {
        if (v.value_or(false)) {
            o.insert(QLatin1String(key), true);
        }
    };
    auto text = [&](const char* key, const std::optional<QString>& v) {
        if (v) {
            o.insert(QLatin1String(key), *v);
        }
    };
    flag("bold", a.bold);
    flag("italic", a.italic);
    flag("underline", a.underline);
    flag("strike", a.strike);
    text("font", a.font);
    text("size", a.size);
    text("color", a.color);
    text("background", a.background);
    if (a.header) {
        o.insert(QStringLiteral("header"), *a.header);
    }
    text("list", a.list);
    text("align", a.align);
    if (a.indent) {
        o.insert(QStringLiteral("indent"), *a.indent);
    }
    flag("blockquote", a.blockquote);
    flag("code-block", a.codeblock);
    text("link", a.link);
    return o;
}

QJsonArray PdfDeltaProcessor::buildDeltaOpsFromContentBean(const ContentBean& note) {
    QJsonArray ops;
    const ContentList items = note.content.value_or(ContentList());
    if (items.isEmpty()) {
        LogUtils::w(QStringLiteral("笔记没有内容"));
        return ops;
    }
    for (const ContentItem& item : items) {
        const QString insert = item.insert.value_or(QString());
        if (insert.isEmpty()) {
            continue;
        }
        if (const std::optional<QJsonObject> embed = embedOf(insert)) {
            ops.append(op(*embed));
            continue;
        }
        const QJsonObject all = convertContentItemAttributes(item.attributes);
        QJsonObject line;
        QJsonObject inline_;
        for (auto it = all.begin(); it != all.end(); ++it) {
            (kLineKeys.contains(it.key()) ? line : inline_).insert(it.key(), it.value());
        }
        QString text = insert;
        // Pairs go first; replacing single carriage returns before them would turn one "\r\n" into
        // two line breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        if (!text.contains(u'\n')) {
            ops.append(op(text, inline_));
            // "Title" with bold and header 1 becomes "Title" with bold, then "\n" with header 1.
            // Without line attributes the line stays open for the next item.
            if (!line.isEmpty()) {
                ops.append(op(QStringLiteral("\n"), line));
            }
            continue;
        }
        const QStringList pieces = text.split(u'\n');
        for (int i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].isEmpty()) {
                ops.append(op(pieces[i], inline_));
            }
            // One break fewer than pieces: "a\n\nb" gives "a", "\n", "\n", "b", the empty piece
            // adding no text.
            if (i + 1 < pieces.size()) {
                ops.append(op(QStringLiteral("\n"), line));
            }
        }
    }
    // Text left open gets a closing "\n", and so does a note whose items were all empty; a final
    // embed does not.
    const QJsonValue lastInsert = ops.isEmpty() ? QJsonValue() : ops.last().toObject().value("insert");
    if (ops.isEmpty() || (lastInsert.isString() && !lastInsert.toString().endsWith(u'\n'))) {
        ops.append(op(QStringLiteral("\n")));
    }
    return ops;
}

}  // namespace vorlen::exporting
