#include "db/note_row_reader.h"

#include "db/raw_store_access.h"
#include "foundation/json_util.h"

namespace vorlen::db {

ReadResult<ContentBean> noteFromRow(const QJsonObject& rowArg) {
    QJsonObject row = rowArg;
    const QString key = QStringLiteral("tags");
    if (const QJsonValue tags = row.value(key); tags.isString()) {
        // "null" or unreadable text means no tags.
        const auto parsed = json::parse(tags.toString().toUtf8());
        if (parsed && parsed->isArray()) {
            row.insert(key, *parsed);
        } else {
            row.remove(key);
        }
    }
    return ContentBean::fromJson(row);
}

ReadResult<ContentBean> noteFromRow(const RowMap& row) {
    return noteFromRow(RawStoreAccess::toJson(row));
}

}  // namespace vorlen::db
