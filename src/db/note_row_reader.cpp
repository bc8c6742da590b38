#include "db/note_row_reader.h"

#include <QJsonValue>
#include <QStringList>

#include "foundation/json_util.h"

namespace vorlen::db {

namespace {

// The rows of one statement share their columns: the object holding each of them as null is
// built once for that column list and copied, so that a row writes only its non-null values
// (an object built key by key pays a sorted insert for every column of every row).
QJsonObject rowObject(const RowMap& row) {
    thread_local QStringList columns;
    thread_local QJsonObject nulls;
    const QList<RowMap::Entry>& entries = row.entries();
    bool same = columns.size() == entries.size();
    for (qsizetype i = 0; same && i < entries.size(); ++i) {
        same = columns.at(i) == entries.at(i).first;
    }
    if (!same) {
        columns.clear();
        nulls = QJsonObject();
        for (const RowMap::Entry& e : entries) {
            columns.append(e.first);
            nulls.insert(e.first, QJsonValue());
        }
    }
    QJsonObject out = nulls;
    for (const RowMap::Entry& e : entries) {
        if (!e.second.isNull()) {
            out.insert(e.first, QJsonValue::fromVariant(e.second));
        }
    }
    return out;
}

}  // namespace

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
    return noteFromRow(rowObject(row));
}

}  // namespace vorlen::db
