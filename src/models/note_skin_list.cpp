/*
 * Reads and writes skin catalogue entries, whose content nests colour and image lists.
 * NoteSkinList::fromJson accepts that content as an object or as JSON text, passes it to
 * NoteSkinItem::fromJson, and gathers failures from each level in its own reader until the end.
 */
#include "models/note_skin_list.h"

namespace vorlen {

namespace {

// A missing key or a value that is not a list gives an empty list without an error. A bad element
// also gives an empty list, but objects has then recorded the failure in r, so finish still
// rejects the item.
template <typename T>
QList<T> listOrEmpty(json::Reader& r, const QString& key) {
    const QJsonValue v = r.object().value(key);
    if (!v.isArray()) {
        return {};
    }
    return model_read::objects<T>(r, key, v.toArray()).value_or(QList<T>());
}

}  // namespace

ReadResult<NoteSkinItem> NoteSkinItem::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    NoteSkinItem item;
    item.skinColor = listOrEmpty<SkinColor>(r, QStringLiteral("skin_color"));
    item.skinImage = listOrEmpty<SkinImage>(r, QStringLiteral("skin_image"));
    return model_read::finish(r, std::move(item));
}

QJsonObject NoteSkinItem::toJson() const {
    return {{QStringLiteral("skin_color"), model_read::toArray(skinColor)},
            {QStringLiteral("skin_image"), model_read::toArray(skinImage)}};
}

ReadResult<NoteSkinList> NoteSkinList::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    NoteSkinList s;
    s.id = r.strictInt(QStringLiteral("id"));
    const QString contentKey = QStringLiteral("content");
    QJsonValue content = o.value(contentKey);
    if (content.isString()) {
        const std::optional<QJsonValue> decoded = json::parse(content.toString().toUtf8());
        // On failure content stays a string, so the object branch below is skipped.
        if (!decoded || !decoded->isObject()) {
            r.fail(contentKey, QStringLiteral("JSON text of a map"), QStringLiteral("string"));
        } else {
            content = *decoded;
        }
    }
    // Content that is neither text nor an object is left unset without an error.
    if (content.isObject()) {
        auto res = NoteSkinItem::fromJson(content.toObject());
        if (res.ok()) {
            s.content = std::move(res).value();
        } else {
            // Adds the outer key, so a bad first colour is reported under "content.skin_color[0]".
            model_read::nest(r, contentKey, res.error());
        }
    }
    s.cover = r.strictString(QStringLiteral("cover"));
    s.title = r.strictString(QStringLiteral("title"));
    s.category = r.strictInt(QStringLiteral("category"));
    return model_read::finish(r, std::move(s));
}

QJsonObject NoteSkinList::toJson() const {
    using model_read::orNull;
    // A default QJsonValue is null, so unset content is written like the other unset fields; set
    // content is written as an object even if it was read from text.
    return {{QStringLiteral("id"), orNull(id)},
            {QStringLiteral("content"), content ? QJsonValue(content->toJson()) : QJsonValue()},
            {QStringLiteral("cover"), orNull(cover)},
            {QStringLiteral("title"), orNull(title)},
            {QStringLiteral("category"), orNull(category)}};
}

}  // namespace vorlen
