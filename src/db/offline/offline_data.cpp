#include "db/offline/offline_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_row_reader.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/upload_block.h"

namespace vorlen::db {

const QString OfflineData::kNewNote = QStringLiteral("v1/block/upload-block");
const QString OfflineData::kNewSafetyBoxNote = QStringLiteral("v1/vault/upload_vault_block");
const QString OfflineData::kEditNote = QStringLiteral("v1/block/update-block");
const QString OfflineData::kEditSafetyBoxNote = QStringLiteral("v1/vault/update_vault_block");

namespace {

struct State {
    std::shared_ptr<OfflinePoster> poster = std::make_shared<DioOfflinePoster>();
    std::shared_ptr<OfflineMediaUploader> uploader;
    std::shared_ptr<OfflineVaultSealer> sealer = std::make_shared<CryptoOfflineVaultSealer>();
    bool safetyBoxOpen = false;
    OfflineData::RecordSink sink;
};

State& state() {
    static State s;
    return s;
}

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

QList<ContentBean> OfflineData::findNoteData(bool isSafetyBox) {
    const QString vault =
        isSafetyBox ? QStringLiteral("is_vault = 1") : QStringLiteral("(is_vault = 0 OR is_vault IS NULL)");
    const Rows rows =
        DBManager::instance().selectSql(QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND "
                                                       "isUploadSuccess = '0' AND noteStatus = 1 AND ") +
                                            vault + QStringLiteral(" ORDER BY auto_id"),
                                        {DbCurrentUser::currentUserId()});
    QList<ContentBean> out;
    for (const RowMap& r : rows) {
        auto note = noteFromRow(r);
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
        const QVariant created = r.contains("create_time") ? r.value("create_time") : QVariant();
        o.insert("create_time",
                 created.isNull() ? QJsonValue(nowSeconds()) : QJsonValue::fromVariant(created));
        out.append(o);
    }
    return out;
}

MediaList OfflineData::getImageLsit(const QString& uniqueId, const ContentBean& note) {
    const Rows rows =
        DBManager::instance().selectSql(QStringLiteral("SELECT * FROM TABLE_NOTE_FILE WHERE userId = ? AND "
                                                       "unique_id = ? AND action IN (1, 2) ORDER BY id"),
                                        {DbCurrentUser::currentUserId(), uniqueId});
    MediaList out;
    for (const RowMap& r : rows) {
        // The row's own key is no attachment id: the id comes from file_id.
        QJsonObject copy = toJsonRow(r);
        copy.insert(QStringLiteral("id"), QJsonValue());
        const QString fileId = r.value(QStringLiteral("file_id")).toString();
        for (const Media& own : note.attachment.value_or(MediaList{})) {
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
        m.type = UICons::getBlockTypeString(r.value(QStringLiteral("type")).toLongLong());
        out.append(m);
    }
    return out;
}

QList<QJsonObject> OfflineData::findQuoteData(const QString& uniqueId) {
    QList<QJsonObject> out;
    for (const RowMap& r : DBManager::instance().selectSql(
             QStringLiteral("SELECT * FROM TABLE_NOTE_QUOTE WHERE userId = ? AND unique_id = ? ORDER BY id"),
             {DbCurrentUser::currentUserId(), uniqueId})) {
        out.append(toJsonRow(r));
    }
    return out;
}

bool OfflineData::updateDbData(ContentBean& note, UploadStatusType status, const ResultCallback& callback) {
    note.isUploadSuccess = status;
    const QJsonObject row = note.toDBJson();
    RowMap values;
    for (auto it = row.begin(); it != row.end(); ++it) {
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
    return r.ok;
}

void OfflineData::settleAttachments(const QString& uniqueId, const MediaList& sent) {
    auto& m = DBManager::instance();
    for (const Media& media : sent) {
        const RowMap where{{"unique_id", uniqueId}, {"file_id", media.id.value_or(QString())}};
        if (media.action == 2) {
            (void)m.deleteRows(QStringLiteral("TABLE_NOTE_FILE"), where);
        } else if (media.action == 1) {
            (void)m.updateByFields(QStringLiteral("TABLE_NOTE_FILE"), where, RowMap{{"action", 0}});
        }
    }
}

void OfflineData::markSuccess(ContentBean& note, const MediaList& sent, const ResultCallback& callback) {
    note.attachment = sent;
    note.noteStatus = BlockActiveType::unthing;
    settleAttachments(note.unique_id.value_or(QString()), sent);
    updateDbData(note, UploadStatusType::uploadSuccess, callback);
    emitEvent(bus::offdataUpdataSuccess, idOf(note));
}

}  // namespace vorlen::db
