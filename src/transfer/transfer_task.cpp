/*
 * Converts upload and download tasks to and from database rows, and makes changed copies of them.
 * Reading is strict: readCommon collects the shared columns without converting types, and one bad
 * column rejects the row. The status travels as an int in Common and is cast to the task's own
 * enum last, after its range check. Writing goes through commonRow, and toString prints the same
 * columns as compact JSON.
 */
#include "transfer/transfer_task.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen {

namespace {

// Indexed by the enum value, so the order must follow UploadStatus and DownloadStatus: position 3
// is "completed" in both.
const char* const kUploadNames[] = {"waiting", "uploading", "paused", "completed", "error"};
const char* const kDownloadNames[] = {"waiting", "downloading", "paused", "completed", "error"};

std::optional<QString> textColumn(const db::RowMap& row, const QString& key) {
    const QVariant v = row.value(key);
    // Nothing is converted: a number in a text column counts as absent, as null does. An empty
    // string is still a value.
    if (!v.isValid() || v.isNull() || v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> intColumn(const db::RowMap& row, const QString& key) {
    const QVariant v = row.value(key);
    // Only integer variants pass; the text "12" or the double 12.0 gives nullopt.
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            return v.toLongLong();
        default:
            return std::nullopt;
    }
}

std::optional<int> statusColumn(const db::RowMap& row) {
    const auto v = intColumn(row, QStringLiteral("status"));
    // The range check keeps the later enum cast, and the name lookup in statusText, inside the
    // five known positions. A stored 5 makes the whole row unreadable.
    if (!v || *v < 0 || *v > 4) {
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

QString textOf(const db::RowMap& row) {
    QJsonObject o;
    // QJsonObject sorts its keys, so the text lists blockTypeName first whatever the column order
    // of the row.
    for (const auto& [k, v] : row.entries()) {
        o.insert(k, QJsonValue::fromVariant(v));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The columns both task kinds share, written in one place.
template <class Task>
db::RowMap commonRow(const Task& t) {
    return db::RowMap{{"id", t.id},
                      {"url", t.url},
                      {"path", t.path},
                      {"status", static_cast<int>(t.status)},
                      {"progress", t.progress},
                      {"total", t.total},
                      {"createdAt", t.createdAt},
                      {"updatedAt", t.updatedAt},
                      {"blockTypeName", t.blockTypeName}};
}

// The columns both task kinds share, read in one place.
struct Common {
    QString id, url, path, blockTypeName;
    int status = 0;
    qint64 progress = 0, total = 0, createdAt = 0, updatedAt = 0;
};

std::optional<Common> readCommon(const db::RowMap& row) {
    Common c;
    const auto id = textColumn(row, "id");
    const auto url = textColumn(row, "url");
    const auto path = textColumn(row, "path");
    const auto kind = textColumn(row, "blockTypeName");
    const auto status = statusColumn(row);
    const auto progress = intColumn(row, "progress");
    const auto total = intColumn(row, "total");
    const auto created = intColumn(row, "createdAt");
    const auto updated = intColumn(row, "updatedAt");
    if (!id || !url || !path || !kind || !status || !progress || !total || !created || !updated) {
        return std::nullopt;
    }
    c.id = *id;
    c.url = *url;
    c.path = *path;
    c.blockTypeName = *kind;
    c.status = *status;
    c.progress = *progress;
    c.total = *total;
    c.createdAt = *created;
    c.updatedAt = *updated;
    return c;
}

}  // namespace

QString statusText(UploadStatus s) {
    return QStringLiteral("UploadStatus.") + QLatin1String(kUploadNames[static_cast<int>(s)]);
}

QString statusText(DownloadStatus s) {
    return QStringLiteral("DownloadStatus.") + QLatin1String(kDownloadNames[static_cast<int>(s)]);
}

UploadTask UploadTask::copyWith(const Changes& c) const {
    UploadTask t = *this;
    // An unset change keeps the old value, while a set 0 replaces it. The note id and completion
    // callback have no entry in Changes and come along with the copy of *this.
    t.createdAt = c.createdAt.value_or(createdAt);
    t.progress = c.progress.value_or(progress);
    t.status = c.status.value_or(status);
    t.total = c.total.value_or(total);
    t.updatedAt = c.updatedAt.value_or(updatedAt);
    return t;
}

db::RowMap UploadTask::toJson() const {
    db::RowMap m = commonRow(*this);
    // The key is left out when there is no note, rather than written as null. The completion
    // callback is not written at all.
    if (noteId) {
        m.set("noteId", *noteId);
    }
    return m;
}

std::optional<UploadTask> UploadTask::fromMap(const db::RowMap& row) {
    const auto c = readCommon(row);
    if (!c) {
        return std::nullopt;
    }
    UploadTask t;
    copyCommonTaskFields(t, *c);
    t.status = static_cast<UploadStatus>(c->status);
    // Optional, unlike the columns of readCommon: a missing or mistyped noteId leaves the field
    // unset and the row is still accepted. The completion callback of a task read this way is
    // empty.
    t.noteId = textColumn(row, "noteId");
    return t;
}

QString UploadTask::toString() const {
    return textOf(toJson());
}

DownloadTask DownloadTask::copyWith(const Changes& c) const {
    DownloadTask t = *this;
    t.createdAt = c.createdAt.value_or(createdAt);
    t.path = c.path.value_or(path);
    t.progress = c.progress.value_or(progress);
    t.status = c.status.value_or(status);
    t.total = c.total.value_or(total);
    t.updatedAt = c.updatedAt.value_or(updatedAt);
    return t;
}

db::RowMap DownloadTask::toJson() const {
    return commonRow(*this);
}

std::optional<DownloadTask> DownloadTask::fromMap(const db::RowMap& row) {
    const auto c = readCommon(row);
    if (!c) {
        return std::nullopt;
    }
    DownloadTask t;
    copyCommonTaskFields(t, *c);
    t.status = static_cast<DownloadStatus>(c->status);
    return t;
}

QString DownloadTask::toString() const {
    return textOf(toJson());
}

}  // namespace vorlen
