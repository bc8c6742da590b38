#include "controls/media/note_draft_store.h"

#include "db/db_manager.h"
#include "foundation/local_log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen::controls {

namespace {

QJsonArray arrayOf(const QVariant& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

QString textOf(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

bool NoteDraftModel::isEmpty() const {
    for (const QJsonValue& item : content) {
        QString insert = item.toObject().value(QStringLiteral("insert")).toString();
        insert.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char(' '));
        if (!insert.isEmpty()) {
            return false;
        }
    }
    return true;
}

std::optional<NoteDraftModel> NoteDraftStore::getByNoteId(const QString& noteId) const {
    QString error;
    const auto rows =
        _store.select(QStringLiteral("SELECT * FROM noteDrafts WHERE noteId = ? LIMIT 1"), {noteId}, &error);
    if (!rows) {
        LogUtils::e(QStringLiteral("read note draft failed: ") + error);
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        return std::nullopt;
    }
    const db::RowMap& row = rows->first();
    NoteDraftModel draft;
    draft.autoId = row.value(QStringLiteral("autoId")).toLongLong();
    draft.noteId = row.value(QStringLiteral("noteId")).toString();
    draft.content = arrayOf(row.value(QStringLiteral("content")));
    draft.medias = arrayOf(row.value(QStringLiteral("medias")));
    draft.createdAt = row.value(QStringLiteral("createdAt")).toLongLong();
    draft.updatedAt = row.value(QStringLiteral("updatedAt")).toLongLong();
    return draft;
}

Result<void> NoteDraftStore::insert(const NoteDraftModel& draft) {
    return _store.execute(
        QStringLiteral("INSERT INTO noteDrafts (noteId, content, medias, createdAt, updatedAt) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {draft.noteId, textOf(draft.content), textOf(draft.medias), draft.createdAt, draft.updatedAt});
}

Result<void> NoteDraftStore::update(const NoteDraftModel& draft) {
    return _store.execute(
        QStringLiteral("UPDATE noteDrafts SET content = ?, medias = ?, updatedAt = ? WHERE noteId = ?"),
        {textOf(draft.content), textOf(draft.medias), draft.updatedAt, draft.noteId});
}

Result<void> NoteDraftStore::deleteByNoteId(const QString& noteId) {
    return _store.execute(QStringLiteral("DELETE FROM noteDrafts WHERE noteId = ?"), {noteId});
}

}  // namespace vorlen::controls
