/*
 * Keeps the unsaved edit of a note in the noteDrafts table, with the operations and the media list
 * stored as JSON text. Saving looks for an existing row and then inserts or updates, and reading
 * turns the text back into arrays. A storage failure comes back as kStorage from the writing
 * calls, but as an absent draft from the reading one.
 */
#include "notes/composer/inline_edit/note_draft_store.h"

#include <QJsonDocument>

#include "db/db_action_helper.h"
#include "foundation/clock.h"

namespace vorlen::notes {

namespace {

const QString kTable = QStringLiteral("noteDrafts");

QString text(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

}  // namespace

std::optional<NoteDraftModel> NoteDraftStore::getByNoteId(const QString& noteId) {
    const auto rows = db::DBActionHelper::findOne(kTable, db::RowMap{{"noteId", noteId}});
    if (!rows || rows->isEmpty()) {
        return std::nullopt;
    }
    const db::RowMap& row = rows->first();
    NoteDraftModel d;
    d.noteId = noteId;
    d.content = QJsonDocument::fromJson(row.value("content").toString().toUtf8()).array();
    for (const QJsonValue& v : QJsonDocument::fromJson(row.value("medias").toString().toUtf8()).array()) {
        // An entry that Media rejects is skipped, so the list can come back shorter than it was
        // saved.
        if (auto m = Media::fromJson(v.toObject()); m.ok()) {
            d.medias.append(std::move(m).value());
        }
    }
    d.createdAt = row.value("createdAt").toLongLong();
    d.updatedAt = row.value("updatedAt").toLongLong();
    return d;
}

Result<void> NoteDraftStore::save(const QString& noteId, const QJsonArray& content, const MediaList& medias) {
    QJsonArray mediaJson;
    for (const Media& m : medias) {
        mediaJson.append(m.toJson());
    }
    const qint64 now = Clock::instance().nowMs();
    const auto found = db::DBActionHelper::findOne(kTable, db::RowMap{{"noteId", noteId}});
    // No value means the read failed, while an empty list means there is no row yet. After a
    // failed read the choice between insert and update cannot be made, so nothing is written.
    if (!found) {
        return Result<void>::failure(ErrorCode::kStorage, QStringLiteral("draft read failed"));
    }
    // The update leaves createdAt out: a draft made at 1000 and saved again at 5000 keeps 1000 and
    // gets 5000 as updatedAt.
    const db::DbResult r =
        found->isEmpty()
            ? db::DBActionHelper::insert(kTable, db::RowMap{{"noteId", noteId},
                                                            {"content", text(content)},
                                                            {"medias", text(mediaJson)},
                                                            {"createdAt", now},
                                                            {"updatedAt", now}})
            : db::DBActionHelper::updateByFields(
                  kTable, db::RowMap{{"noteId", noteId}},
                  db::RowMap{{"content", text(content)}, {"medias", text(mediaJson)}, {"updatedAt", now}});
    if (!r.ok()) {
        return Result<void>::failure(ErrorCode::kStorage, r.error().message);
    }
    return {};
}

Result<void> NoteDraftStore::deleteByNoteId(const QString& noteId) {
    const db::DbResult r = db::DBActionHelper::deleteRows(kTable, db::RowMap{{"noteId", noteId}});
    if (!r.ok()) {
        return Result<void>::failure(ErrorCode::kStorage, r.error().message);
    }
    return {};
}

}  // namespace vorlen::notes
