/*
 * Reads and writes Delta operations, singly or as a list. The stored form keeps every insert as
 * text; the editor and display forms share withDecodedInsert and differ only in the attribute form
 * they hand to it. isEmbed decides from the attribute type which inserts that helper decodes.
 */
#include "models/content_item.h"

#include "models/model_log.h"

namespace vorlen {

namespace {

QJsonObject withDecodedInsert(const ContentItem& item, QJsonObject attributes) {
    QJsonObject o;
    const QString text = item.insert.value_or(QString());
    // The text goes in first and is replaced only when decoding works, so an embed with unreadable
    // JSON still comes out, as text, and the caller gets no failure.
    o.insert(QStringLiteral("insert"), text);
    if (item.isEmbed()) {
        // An absent insert stands for an empty embed object.
        const QByteArray source = item.insert ? text.toUtf8() : QByteArrayLiteral("{}");
        if (const auto decoded = json::parse(source)) {
            o.insert(QStringLiteral("insert"), *decoded);
        } else {
            // Logs the kind and length only, which keeps the note's own text out of the log.
            qCCritical(lcModels).noquote() << "embed insert is not JSON, kept as text; type"
                                           << enumName(item.attributes.type) << "length" << text.size();
        }
    }
    o.insert(QStringLiteral("attributes"), attributes);
    return o;
}

}  // namespace

ReadResult<ContentItem> ContentItem::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    ContentItem item;
    item.insert = r.strictString(QStringLiteral("insert")).value_or(QString());
    const auto attrs = r.strictObject(QStringLiteral("attributes"));
    // One check covers both reads above, and it comes before the attributes are parsed. An absent
    // insert is kept as the empty text, and absent attributes leave the defaults in place.
    if (!r.ok()) {
        return ReadResult<ContentItem>::failure(*r.error());
    }
    if (attrs) {
        auto read = Attributes::fromJson(*attrs);
        if (!read.ok()) {
            return ReadResult<ContentItem>::failure(read.error());
        }
        item.attributes = std::move(read).value();
    }
    return ReadResult<ContentItem>::success(std::move(item));
}

QJsonObject ContentItem::toJson() const {
    return QJsonObject{{QStringLiteral("insert"), insert.value_or(QString())},
                       {QStringLiteral("attributes"), attributes.toJson()}};
}

QJsonObject ContentItem::toEditJson() const {
    return withDecodedInsert(*this, attributes.toEditJson());
}

QJsonObject ContentItem::toShowJson() const {
    return withDecodedInsert(*this, attributes.toShowJson());
}

// A kind not listed here counts as an embed, so a new text-like ElementType must be added or its
// insert will be parsed as JSON.
bool ContentItem::isEmbed() const {
    switch (attributes.type) {
        case ElementType::text:
        case ElementType::tag:
        case ElementType::link:
            return false;
        default:
            return true;
    }
}

ReadResult<ContentList> contentListFromJson(const QJsonArray& array) {
    ContentList items;
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        if (!v.isObject()) {
            // The error names the position counted from 0: a bad third element is reported as
            // content[2]. Errors from inside an element are passed on without it.
            return ReadResult<ContentList>::failure(
                {QStringLiteral("content[%1]").arg(i), QStringLiteral("map"), json::kindName(v)});
        }
        auto item = ContentItem::fromJson(v.toObject());
        if (!item.ok()) {
            return ReadResult<ContentList>::failure(item.error());
        }
        items.append(std::move(item).value());
    }
    return ReadResult<ContentList>::success(std::move(items));
}

QJsonArray contentListToJson(const ContentList& items) {
    QJsonArray out;
    for (const auto& item : items) {
        out.append(item.toJson());
    }
    return out;
}

}  // namespace vorlen
