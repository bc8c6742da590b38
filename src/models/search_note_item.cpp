/*
 * Maps a search history entry to and from a JSON map of three keys. Reading passes each text
 * through one reader, whose state decides the result; writing keeps all three keys, with null for
 * an unset field.
 */
#include "models/search_note_item.h"

namespace vorlen {

ReadResult<SearchNoteItem> SearchNoteItem::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SearchNoteItem item;
    item.content = r.strictString(QStringLiteral("content"));
    item.userId = r.strictString(QStringLiteral("userId"));
    item.createTime = r.strictString(QStringLiteral("create_time"));
    return model_read::finish(r, std::move(item));
}

QJsonObject SearchNoteItem::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("content"), orNull(content)},
            {QStringLiteral("userId"), orNull(userId)},
            {QStringLiteral("create_time"), orNull(createTime)}};
}

}  // namespace vorlen
