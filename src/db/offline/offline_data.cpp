/*
 * Reads the notes that still wait to be sent, with their tag, attachment and quote rows, and
 * writes the result of a send back to the local tables. One process-wide State holds the
 * replaceable poster, uploader, sealer, follow-up and record sink. findNoteData lists the
 * candidates and stillWaiting rereads one of them just before its send. markSuccess and markFailed
 * then store the outcome through storeOutcome, which writes only while the row keeps the update
 * time that was sent. startFollowUp runs after an accepted new note and hands a recording to the
 * follow-up hook.
 */
#include "db/offline/offline_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_row_reader.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/model_json.h"
#include "models/upload_block.h"

namespace vorlen::db {

// The vault flag picks between the two upload paths in executeAddWs and between the two update
// paths in executeUpdateWs. A new note answered with code 423 is posted again to the update path.
const QString OfflineData::kNewNote = QStringLiteral("v1/block/upload-block");
const QString OfflineData::kNewSafetyBoxNote = QStringLiteral("v1/vault/upload_vault_block");
const QString OfflineData::kEditNote = QStringLiteral("v1/block/update-block");
const QString OfflineData::kEditSafetyBoxNote = QStringLiteral("v1/vault/update_vault_block");
const QString OfflineData::kEncryptNote = QStringLiteral("v1/block/encipher-or-decrypt-block");

namespace {

// Uploader, follow-up and sink may be empty, and the code that uses them checks for it. Poster and
// sealer start with a default that their setters put back for null, which is why the senders use
// poster() without a check.
struct State {
    std::shared_ptr<OfflinePoster> poster = std::make_shared<DioOfflinePoster>();
    std::shared_ptr<OfflineMediaUploader> uploader;
    std::shared_ptr<OfflineVaultSealer> sealer = std::make_shared<CryptoOfflineVaultSealer>();
    std::shared_ptr<OfflineFollowUp> followUp;
    bool safetyBoxOpen = false;
    OfflineData::RecordSink sink;
};

State& state() {
    static State s;
    return s;
}

// Integer division drops the milliseconds: 1999 ms gives 1.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

QJsonObject toJsonRow(const RowMap& row) {
    QJsonObject o;
    for (const auto& [k, v] : row.entries()) {
        o.insert(k, QJsonValue::fromVariant(v));
    }
    return o;
}

// Names a note in logs and in the success event. An empty unique_id counts as missing, and the id,
// or else an empty string, takes its place.
QString idOf(const ContentBean& note) {
    if (note.unique_id && !note.unique_id->isEmpty()) {
        return *note.unique_id;
    }
    return note.id.value_or(QString());
}

}  // namespace

void OfflineData::setPoster(std::shared_ptr<OfflinePoster> poster) {
    state().poster = poster ? std::move(poster) : std::make_shared<DioOfflinePoster>();
}
void OfflineData::setMediaUploader(std::shared_ptr<OfflineMediaUploader> uploader) {
    state().uploader = std::move(uploader);
}
void OfflineData::setFollowUp(std::shared_ptr<OfflineFollowUp> followUp) {
    state().followUp = std::move(followUp);
}
std::shared_ptr<OfflineFollowUp> OfflineData::followUp() {
    return state().followUp;
}
void OfflineData::setVaultSealer(std::shared_ptr<OfflineVaultSealer> sealer) {
    state().sealer = sealer ? std::move(sealer) : std::make_shared<CryptoOfflineVaultSealer>();
}
void OfflineData::setSafetyBoxOpen(bool open) {
    state().safetyBoxOpen = open;
}
std::shared_ptr<OfflinePoster> OfflineData::poster() {
    return state().poster;
}
std::shared_ptr<OfflineMediaUploader> OfflineData::mediaUploader() {
    return state().uploader;
}
std::shared_ptr<OfflineVaultSealer> OfflineData::vaultSealer() {
    return state().sealer;
}
void OfflineData::setRecordSink(RecordSink sink) {
    state().sink = std::move(sink);
}

void OfflineData::sendRecord(const QString& method, const QString& title, const QString& content) {
    if (state().sink) {
        state().sink(method, title, content);
        return;
    }
    RemoteErrorModel::sendError(QStringLiteral("OfflineData"), method, title, content);
}

bool OfflineData::safetyBoxOpenNow() {
    return state().safetyBoxOpen;
}

// A new note must still have isUploadSuccess '0', while a pending edit depends on the
// kNotRefusedSql condition instead. A failed query, no matching row and an unreadable row all give
// nothing, and the pass then skips the note.
std::optional<ContentBean> OfflineData::stillWaiting(const QString& uniqueId) {
    const std::optional<Rows> rows = DBManager::instance().select(
        QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ? AND userId = ? AND "
                       "((isUploadSuccess = '0' AND noteStatus = 1) OR (noteStatus = 2 AND %1))")
            .arg(QLatin1String(kNotRefusedSql)),
        {uniqueId, DbCurrentUser::currentUserId()});
    if (!rows || rows->isEmpty()) {
        return std::nullopt;
    }
    auto note = noteFromRow(rows->first());
    if (!note.ok()) {
        return std::nullopt;
    }
    return std::move(note).value();
}

QList<ContentBean> OfflineData::findNoteData(bool isSafetyBox) {
    const QString vault =
        isSafetyBox ? QStringLiteral("is_vault = 1") : QStringLiteral("(is_vault = 0 OR is_vault IS NULL)");
    // New notes and pending edits, each over its own partial index, oldest change first.
    const QString user = DbCurrentUser::currentUserId();
    // noteStatus is 1 in one half and 2 in the other, so UNION ALL cannot return a row twice. The
    // vault condition fills both %1 places. The cast compares update times as numbers, so 9 comes
    // before 10 even when stored as text, and auto_id settles equal times.
    const Rows rows = DBManager::instance().selectSql(
        QStringLiteral(
            "SELECT * FROM (SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND isUploadSuccess = '0' "
            "AND noteStatus = 1 AND %1 UNION ALL SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND "
            "noteStatus = 2 AND %2 AND %1) ORDER BY CAST(update_time AS INTEGER), auto_id")
            .arg(vault, QLatin1String(kNotRefusedSql)),
        {user, user});
    QList<ContentBean> out;
    for (const RowMap& r : rows) {
        auto note = noteFromRow(r);
        // An unreadable row is logged and left out, so that it does not hold up the other notes.
        if (note.ok()) {
            out.append(note.value());
        } else {
            LogUtils::e("OfflineData.findNoteData: unreadable row " + r.toString());
        }
    }
    return out;
}

QList<QJsonObject> OfflineData::getTagList(const QString& uniqueId) {
    const Rows rows =
        DBManager::instance().selectSql(QStringLiteral("SELECT * FROM TABLE_BLOCK_TAG WHERE userId = ? AND "
                                                       "unique_id = ? AND action IN (1, 2) ORDER BY id"),
                                        {DbCurrentUser::currentUserId(), uniqueId});
    QList<QJsonObject> out;
    for (const RowMap& r : rows) {
        QJsonObject o{{"userId", r.value("userId").toString()},
                      {"unique_id", r.value("unique_id").toString()},
                      {"action", r.value("action").toLongLong()},
                      {"name", r.value("name").toString()}};
        // A missing or null create_time becomes the current time in seconds, so that no tag goes
        // out without one.
        const QVariant created = r.contains("create_time") ? r.value("create_time") : QVariant();
        o.insert("create_time",
                 created.isNull() ? QJsonValue(nowSeconds()) : QJsonValue::fromVariant(created));
        out.append(o);
    }
    return out;
}

// The rows decide which attachments go out; the note itself only supplies sizes. A row that
// settleAttachments has set to action 0 no longer matches and is not sent again.
MediaList OfflineData::getImageLsit(const QString& uniqueId, const ContentBean& note) {
    const Rows rows =
        DBManager::instance().selectSql(QStringLiteral("SELECT * FROM TABLE_NOTE_FILE WHERE userId = ? AND "
                                                       "unique_id = ? AND action IN (1, 2) ORDER BY id"),
                                        {DbCurrentUser::currentUserId(), uniqueId});
    MediaList out;
    for (const RowMap& r : rows) {
        // The row's own key is no attachment id: the id comes from file_id.
        QJsonObject copy = toJsonRow(r);
        // settleAttachments and storeUploadedPaths find these rows again by comparing file_id with
        // the media's id, so keeping the row key here would make both miss.
        copy.insert(QStringLiteral("id"), QJsonValue());
        const QString fileId = r.value(QStringLiteral("file_id")).toString();
        for (const Media& own : note.attachment.value_or(MediaList{})) {
            // The note's own attachment overrides the size, even with null when it has none. A row
            // without a match keeps what its columns gave.
            if (own.id && !r.value(QStringLiteral("file_id")).isNull() && *own.id == fileId) {
                copy.insert(QStringLiteral("size"), own.size ? QJsonValue(*own.size) : QJsonValue());
            }
        }
        auto media = Media::fromJson(copy);
        if (!media.ok()) {
            LogUtils::e("OfflineData.getImageLsit: unreadable attachment row of " + uniqueId);
            continue;
        }
        Media m = media.value();
        // The row stores the type as a number, so the string form is set after parsing.
        m.type = UICons::getBlockTypeString(r.value(QStringLiteral("type")).toLongLong());
        out.append(m);
    }
    return out;
}

// Quotes have no action filter, unlike tags and attachments: each send carries the note's whole
// stored set.
QList<QJsonObject> OfflineData::findQuoteData(const QString& uniqueId) {
    QList<QJsonObject> out;
    for (const RowMap& r : DBManager::instance().selectSql(
             QStringLiteral("SELECT * FROM TABLE_NOTE_QUOTE WHERE userId = ? AND unique_id = ? ORDER BY id"),
             {DbCurrentUser::currentUserId(), uniqueId})) {
        out.append(toJsonRow(r));
    }
    return out;
}

// Writes all columns that toDBJson gives, without comparing the update time; storeOutcome is the
// one that does. The caller's note is changed too, and the callback runs whether or not the write
// succeeded.
bool OfflineData::updateDbData(ContentBean& note, UploadStatusType status, const ResultCallback& callback) {
    note.isUploadSuccess = status;
    const QJsonObject row = note.toDBJson();
    RowMap values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        // Both keys stay out of the written values, so the update cannot change the row's
        // identity.
        if (it.key() != QLatin1String("auto_id") && it.key() != QLatin1String("id")) {
            values.set(it.key(), it.value().toVariant());
        }
    }
    const DbResult r = DBManager::instance().updateByFields(
        QStringLiteral("TABLE_NOTE_LIST"),
        RowMap{{"id", note.id.value_or(QString())}, {"userId", DbCurrentUser::currentUserId()}}, values);
    if (callback) {
        callback(note);
    }
    return r.ok();
}

// sentUpdateTime is the time the note had when its request went out, passed separately because
// note.update_time may have been replaced by now. For example, a note sent with time 100 and
// edited at 130 no longer matches 100: nothing is written and the edit stays waiting.
bool OfflineData::storeOutcome(const ContentBean& note, std::optional<qint64> sentUpdateTime) {
    const bool vault = note.isVault.value_or(0) == 1;
    // A vault note also keeps the sealed form that went out.
    SentNoteState entry =
        vault ? NoteStateWriteBack::of(note, sentUpdateTime,
                                       {"isUploadSuccess", "noteStatus", "update_time", "attachment", "nonce",
                                        "secret_content", "secret_attachment"})
              : NoteStateWriteBack::of(note, sentUpdateTime,
                                       {"isUploadSuccess", "noteStatus", "update_time", "attachment"});
    entry.uniqueId.clear();  // the send's row is the note's id
    // A note without an id gets its unique_id in that place, since uniqueId was just cleared.
    if (entry.id.isEmpty()) {
        entry.id = note.unique_id.value_or(QString());
    }
    const auto written = NoteStateWriteBack::write({entry});
    // No result means the write failed and is logged. An empty result means no row was written,
    // which also returns false but is not logged as an error here.
    if (!written) {
        LogUtils::e("OfflineData: the outcome of a send was not stored: " + idOf(note));
    }
    return written && !written->isEmpty();
}

void OfflineData::settleAttachments(const QString& uniqueId, const MediaList& sent) {
    auto& m = DBManager::instance();
    const QString user = DbCurrentUser::currentUserId();
    for (const Media& media : sent) {
        const RowMap where{
            {"unique_id", uniqueId}, {"userId", user}, {"file_id", media.id.value_or(QString())}};
        // Action 2 marks a removed attachment, whose row goes; action 1 marks an added one, which
        // becomes 0 and so drops out of getImageLsit. Rows with another action are left as they
        // are.
        if (media.action == 2) {
            (void)m.deleteRows(QStringLiteral("TABLE_NOTE_FILE"), where);
        } else if (media.action == 1) {
            (void)m.updateByFields(QStringLiteral("TABLE_NOTE_FILE"), where, RowMap{{"action", 0}});
        }
    }
}

// Runs before the note is posted: a stored url containing "http" lets the next attempt skip the
// upload if this post gets no verdict. The action column is left alone, because the server has not
// accepted the attachment yet.
void OfflineData::storeUploadedPaths(const QString& uniqueId, const MediaList& uploaded) {
    auto& m = DBManager::instance();
    const QString user = DbCurrentUser::currentUserId();
    for (const Media& media : uploaded) {
        // Within a note, file_id is what tells the attachment rows apart, so an entry without an
        // id has no row to go to.
        if (!media.id) {
            continue;
        }
        (void)m.updateByFields(
            QStringLiteral("TABLE_NOTE_FILE"),
            RowMap{{"unique_id", uniqueId}, {"userId", user}, {"file_id", *media.id}},
            RowMap{{"path", media.path.value_or(QString())}, {"url", media.url.value_or(QString())}});
    }
}

// The caller must copy the sent update time before this call, because note.update_time is
// overwritten below; both send coroutines do so before they post.
void OfflineData::markSuccess(ContentBean& note, const MediaList& sent, std::optional<qint64> sentUpdateTime,
                              std::optional<qint64> acceptedUpdateTime, const ResultCallback& callback) {
    note.attachment = sent;
    if (acceptedUpdateTime) {
        note.update_time = acceptedUpdateTime;  // the server's time of this write, not the edit's
    }
    note.noteStatus = BlockActiveType::unthing;
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    // The server has these attachments even when the note was edited meanwhile.
    settleAttachments(note.unique_id.value_or(QString()), sent);
    // The server has taken the note either way, so the callback and the event follow even when the
    // row was not written.
    if (!storeOutcome(note, sentUpdateTime)) {
        LogUtils::i("OfflineData: the note changed while it was sent; it stays waiting: " + idOf(note));
    }
    if (callback) {
        callback(note);
    }
    emitEvent(bus::offdataUpdataSuccess, idOf(note));
}

// noteStatus and the attachment rows keep their pending values, since the server took nothing;
// only the upload state and the update time change.
void OfflineData::markFailed(ContentBean& note, std::optional<qint64> sentUpdateTime, int code,
                             const ResultCallback& callback) {
    LogUtils::w(QStringLiteral("OfflineData: the server refused the note (code %1): ").arg(code) +
                idOf(note));
    // The zero goes into the row with the failed state. The row check still uses sentUpdateTime,
    // so an edit made meanwhile is not marked as failed.
    note.update_time = 0;
    note.isUploadSuccess = UploadStatusType::uploadFail;
    (void)storeOutcome(note, sentUpdateTime);
    if (callback) {
        callback(note);
    }
}

void OfflineData::startFollowUp(const ContentBean& note) {
    const qint64 sound = note.soundType.value_or(0);
    const auto hook = followUp();
    if ((sound != 2 && sound != 3) || !hook) {
        return;
    }
    // A file note ends here in both cases: without an attachment nothing starts, and it never
    // falls through to the recording summary.
    if (note.type == QLatin1String("file")) {
        const MediaList media = note.attachment.value_or(MediaList{});
        if (!media.isEmpty()) {
            hook->startFileVoiceParse(note, media.first());
        }
        return;
    }
    QJsonArray segments;
    std::optional<QJsonObject> voiceTask;
    const auto rows = DBManager::instance().select(
        QStringLiteral(
            "SELECT realtime_list, voice_task_model FROM TABLE_NOTE_LOCAL_DATA WHERE unique_id = ?"),
        {note.unique_id.value_or(QString())});
    // A failed query or a missing row does not stop the summary: the hook then gets an empty list
    // and no voice task.
    if (!rows) {
        LogUtils::e("OfflineData: the note's local data cannot be read: " + idOf(note));
    } else if (!rows->isEmpty()) {
        const RowMap& r = rows->first();
        const auto list = json::parse(r.value(QStringLiteral("realtime_list")).toString().toUtf8());
        // The two columns are checked separately, an array here and an object below, so one
        // unreadable value does not discard the other.
        if (list && list->isArray()) {
            segments = list->toArray();
        }
        const auto task = json::parse(r.value(QStringLiteral("voice_task_model")).toString().toUtf8());
        if (task && task->isObject()) {
            voiceTask = task->toObject();
        }
    }
    hook->startRecordingSummary(note, segments, voiceTask);
}

}  // namespace vorlen::db
