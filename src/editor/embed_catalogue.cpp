/*
 * Turns embed data into JSON inserts of the form {kind: data} and back. Readers accept an object
 * or its JSON text and return nullopt when the shape is wrong. Media is stored as compact JSON
 * text, whereas mentions and tables are stored as nested objects. Tables and formulas are written
 * as text and parsed back, with a value-by-value build as the fallback when a string cannot be
 * written or the parse yields nothing.
 */
#include "editor/embed_catalogue.h"

#include "editor/json_text.h"
#include "foundation/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vorlen::editor {

namespace {

// A missing or null value counts as an empty list, while a wrong type gives nullopt, so callers
// can tell an absent field from a malformed one. One non-string element rejects the whole list:
// ["a", 1] fails instead of becoming ["a"].
std::optional<QStringList> stringList(const QJsonValue& v) {
    if (v.isUndefined() || v.isNull()) {
        return QStringList();
    }
    if (!v.isArray()) {
        return std::nullopt;
    }
    QStringList out;
    for (const auto& e : v.toArray()) {
        if (!e.isString()) {
            return std::nullopt;
        }
        out.append(e.toString());
    }
    return out;
}

}  // namespace

std::optional<TableData> TableData::fromJson(const QJsonValue& value) {
    QJsonObject o;
    if (value.isString()) {
        // Text that is not valid JSON, or whose top level is an array, leaves a document without
        // an object and is refused here.
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isObject()) {
            return std::nullopt;
        }
        o = doc.object();
    } else if (value.isObject()) {
        o = value.toObject();
    } else {
        return std::nullopt;
    }
    TableData t;
    auto headers = stringList(o.value(QStringLiteral("headers")));
    auto alignments = stringList(o.value(QStringLiteral("alignments")));
    if (!headers || !alignments) {
        return std::nullopt;
    }
    t.headers = *headers;
    t.alignments = *alignments;
    const QJsonValue rows = o.value(QStringLiteral("rows"));
    if (rows.isArray()) {
        for (const auto& r : rows.toArray()) {
            // Checked before stringList because that function would accept a null row as an empty
            // one; [["a"], null] has to fail.
            if (!r.isArray()) {
                return std::nullopt;
            }
            auto row = stringList(r);
            if (!row) {
                return std::nullopt;
            }
            t.rows.append(*row);
        }
    } else if (!rows.isUndefined() && !rows.isNull()) {
        return std::nullopt;
    }
    return t;
}

namespace {

// On false the array is left half written in `out`, so the caller has to discard the whole text.
bool appendJsonStrings(QByteArray& out, const QStringList& list) {
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        if (!appendJsonString(out, list.at(i))) {
            return false;
        }
    }
    out += ']';
    return true;
}

// The table's JSON built value by value; it keeps a lone surrogate that UTF-8 text cannot carry.
QJsonObject builtTableJson(const TableData& t) {
    QJsonArray rowsJson;
    for (const auto& r : t.rows) {
        rowsJson.append(QJsonArray::fromStringList(r));
    }
    return {{QStringLiteral("headers"), QJsonArray::fromStringList(t.headers)},
            {QStringLiteral("rows"), rowsJson},
            {QStringLiteral("alignments"), QJsonArray::fromStringList(t.alignments)}};
}

// The table as JSON, or under `kind` as an embed. Qt's JSON reader builds each list in one piece,
// where appending values makes a temporary container for every string, so reading the written
// text is about three times quicker (a pasted document may hold thousands of tables).
QJsonObject tableJson(const TableData& t, const QString& kind) {
    QByteArray text;
    // Only a size estimate: 16 bytes a cell, with the header counted as one more row. For 3
    // headers and 4 rows that is 64 + 16 * 15 = 304 bytes; longer cells simply make the array
    // grow.
    text.reserve(64 + 16 * (t.headers.size() * (t.rows.size() + 1)));
    bool written = true;
    if (!kind.isEmpty()) {
        text += '{';
        written = appendJsonString(text, kind);
        text += ':';
    }
    text += "{\"headers\":";
    // Once `written` is false the && skips further strings, but the punctuation is still appended;
    // that does no harm because the text is dropped below.
    written = written && appendJsonStrings(text, t.headers);
    text += ",\"rows\":[";
    for (qsizetype i = 0; written && i < t.rows.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        written = appendJsonStrings(text, t.rows.at(i));
    }
    text += "],\"alignments\":";
    written = written && appendJsonStrings(text, t.alignments);
    if (!written) {
        const QJsonObject table = builtTableJson(t);
        return kind.isEmpty() ? table : QJsonObject{{kind, table}};
    }
    // With a kind, the first brace closes the table and the second closes the embed around it.
    text += kind.isEmpty() ? "}" : "}}";
    QJsonObject read = QJsonDocument::fromJson(text).object();
    // A successful read always holds at least one key, even for an empty table, so an empty object
    // can only mean that the parser refused the text.
    if (read.isEmpty()) {
        const QJsonObject table = builtTableJson(t);
        return kind.isEmpty() ? table : QJsonObject{{kind, table}};
    }
    return read;
}

}  // namespace

QJsonObject TableData::toJson() const {
    return tableJson(*this, QString());
}

QJsonObject Embeds::media(const QString& kind, const QJsonObject& mediaJson) {
    return {{kind, QString::fromUtf8(QJsonDocument(mediaJson).toJson(QJsonDocument::Compact))}};
}

// Counterpart of media(): JSON text is parsed and an object passes through. Text that does not
// parse to an object gives nullopt, not an empty object.
std::optional<QJsonObject> Embeds::mediaData(const QJsonValue& data) {
    if (data.isObject()) {
        return data.toObject();
    }
    if (data.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
        if (doc.isObject()) {
            return doc.object();
        }
    }
    return std::nullopt;
}

QJsonObject Embeds::mention(const QString& uniqueId, const QString& title) {
    return {{embed_kind::kMention,
             QJsonObject{{QStringLiteral("unique_id"), uniqueId}, {QStringLiteral("title"), title}}}};
}

QJsonObject Embeds::divider() {
    return {{embed_kind::kDivider, QString()}};
}

QJsonObject Embeds::table(const TableData& table) {
    return tableJson(table, embed_kind::kTable);
}

QJsonObject Embeds::latexMath(const QString& source) {
    // Read from written text for the reason tables are (a pasted document holds many formulas);
    // the text's room is kept for the next formula.
    thread_local QByteArray text;
    // Empties the buffer from the previous call on this thread; without it the new formula would
    // follow the old text and the parse would fail.
    text.resize(0);
    text += "{\"latex-math\":";
    if (!appendJsonString(text, source)) {
        return {{embed_kind::kLatexMath, source}};
    }
    text += '}';
    QJsonObject read = QJsonDocument::fromJson(text).object();
    return read.isEmpty() ? QJsonObject{{embed_kind::kLatexMath, source}} : read;
}

QString Embeds::kindOf(const QJsonObject& embed) {
    // QJsonObject iterates its keys in sorted order, so given several keys this returns the first
    // by sort order, not by insertion. An empty object gives an empty kind.
    return embed.isEmpty() ? QString() : embed.begin().key();
}

bool Embeds::isKnownKind(const QString& kind) {
    using namespace embed_kind;
    static const QStringList known = {kImage,   kVideo, kFile,      kAudio,       kTag,
                                      kMention, kTable, kLatexMath, kMathFormula, kDivider};
    return known.contains(kind);
}

}  // namespace vorlen::editor
