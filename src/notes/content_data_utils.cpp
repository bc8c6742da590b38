#include "notes/content_data_utils.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <qcoro/qcorofuture.h>

#include "account/user_info.h"
#include "account/user_info_manager.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_state_write_back.h"
#include "db/proto/proto_codec.h"
#include "db/store_writer.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "models/content_bean.h"
#include "models/highlight.h"
#include "models/model_creator.h"
#include "notes/search_highlighter.h"

namespace vorlen::notes {

namespace {

const char* columnOf(UploadMaxTimeType kind) {
    switch (kind) {
        case UploadMaxTimeType::block:
            return "blckLastUpdataTime";
        case UploadMaxTimeType::tag:
            return "tagLastUpdataTime";
        case UploadMaxTimeType::archive:
            return "archiveBlockUpdateTime";
    }
    if (kind == kRecyclePullKind) {
        return "recycleBlockUpdateTime";
    }
    if (kind == kSafetyBoxPullKind) {
        return "safetyBoxBlockUpdateTime";
    }
    return nullptr;
}

/// Stored rows of the page's unique ids (auto id, update time, vault flag), by unique id.
struct StoredRow {
    qint64 autoId = 0;
    qint64 updateTime = 0;
    bool vault = false;
    bool pending = false;  // a change the server has not refused waits to be sent
};

QHash<QString, StoredRow> storedRows(const QStringList& uniqueIds, const QString& userId) {
    QHash<QString, StoredRow> out;
    auto& store = db::DBManager::instance();
    constexpr int kChunk = 500;
    for (int from = 0; from < uniqueIds.size(); from += kChunk) {
        const QStringList part = uniqueIds.mid(from, kChunk);
        QStringList marks;
        QVariantList values{userId};
        for (const QString& id : part) {
            marks.append(QStringLiteral("?"));
            values.append(id);
        }
        const auto rows = store.select(
            QStringLiteral("SELECT auto_id, unique_id, update_time, is_vault, CASE WHEN noteStatus "
                           "IS NOT NULL AND noteStatus != 0 AND %2 THEN 1 ELSE 0 END AS pending "
                           "FROM TABLE_NOTE_LIST WHERE userId = ? AND unique_id IN (%1)")
                .arg(marks.join(QLatin1Char(',')), QLatin1String(db::kNotRefusedSql)),
            values);
        if (!rows) {
            continue;
        }
        for (const auto& row : *rows) {
            const QString uid = row.value(QStringLiteral("unique_id")).toString();
            if (uid.isEmpty() || out.contains(uid)) {
                continue;  // the oldest row of a unique id stands for it
            }
            bool ok = false;
            const qint64 t = row.value(QStringLiteral("update_time")).toString().toLongLong(&ok);
            out.insert(uid, StoredRow{row.value(QStringLiteral("auto_id")).toLongLong(), ok ? t : 0,
                                      row.value(QStringLiteral("is_vault")).toInt() == 1,
                                      row.value(QStringLiteral("pending")).toInt() == 1});
        }
    }
    return out;
}

}  // namespace

QList<QJsonObject> ContentDataUtils::setNewTagTableList(const QStringList& tags, const QString& uniqueId,
                                                        const QString& userId) {
    QList<QJsonObject> rows;
    QSet<QString> seen;
    for (QString name : tags) {
        name.remove(QLatin1Char('#'));
        if (name.isEmpty() || seen.contains(name)) {
            continue;  // a name listed twice links once
        }
        seen.insert(name);
        rows.append(QJsonObject{
            {"userId", userId}, {"unique_id", uniqueId}, {"name", name}, {"action", 0}, {"status", 0}});
    }
    return rows;
}

QList<QJsonObject> ContentDataUtils::updataFileNoteList(const QString& uniqueId, const MediaList& media,
                                                        const QString& userId) {
    QList<QJsonObject> rows;
    for (const Media& m : media) {
        const int type = m.type ? db::NoteListActionHelper::blockTypeCode(*m.type) : 1;
        rows.append(QJsonObject{{"file_id", m.id.value_or(QString())},
                                {"unique_id", uniqueId},
                                {"path", m.path.value_or(QString())},
                                {"url", m.url.value_or(QString())},
                                {"name", m.name.value_or(QString())},
                                {"userId", userId},
                                {"action", m.action.value_or(0)},
                                {"size", m.size.value_or(0)},
                                {"type", QString::number(type)},
                                {"duration", m.duration.value_or(0)},
                                {"sort", m.sort.value_or(0)}});
    }
    return rows;
}

QCoro::Task<> ContentDataUtils::getUserInfo(DioManager& api) {
    static const QString kFailed = QStringLiteral("拉取用户信息失败 =======> ");
    auto asking = api.executeGet(
        QStringLiteral("/v1/user/info"), std::nullopt,
        [](int code, const QString& message) {
            LogUtils::w(kFailed + QString::number(code) + ' ' + message);
        },
        {}, false);
    const std::optional<QJsonValue> data = co_await asking;
    if (!data || !data->isObject()) {
        co_return;
    }
    ReadResult<UserInfo> read = UserInfo::fromJson(data->toObject());
    if (!read) {
        LogUtils::w(kFailed + read.error().message());
        co_return;
    }
    UserInfo info = read.value();
    const QString current = UserInfoManager::instance().getUserId();
    if (!current.isEmpty() && info.userId().value_or(QString()) != current) {
        LogUtils::w(kFailed + QStringLiteral("另一个用户的资料"));
        co_return;
    }
    UserInfoManager::instance().saveUserInfo(std::move(info));
    emitEvent(bus::updataUserInfo);
    LogUtils::d(QStringLiteral("拉取用户信息成功"));
}

QList<QJsonObject> ContentDataUtils::quoteRows(const QList<QJsonObject>& quotes, const QString& uniqueId,
                                               const QString& userId) {
    QList<QJsonObject> rows;
    for (const QJsonObject& q : quotes) {
        const QString quoted = q.value(QStringLiteral("quote_unique_id")).toString();
        if (quoted.isEmpty()) {
            continue;  // quotes nothing
        }
        const QString quoting = q.value(QStringLiteral("unique_id")).toString();
        rows.append(QJsonObject{{"title", QStringLiteral("引用内容>>")},
                                {"unique_id", quoting.isEmpty() ? uniqueId : quoting},
                                {"quote_unique_id", quoted},
                                {"userId", userId},
                                {"action", 0}});
    }
    return rows;
}

db::NoteBatch ContentDataUtils::buildNoteBatch(const QList<vl_block_list::VlBlockList::VlBlockItem>& items,
                                               SaveFlags flags) {
    const QString userId = db::DbCurrentUser::currentUserId();
    QStringList ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        ids.append(QString::fromStdString(item.unique_id()));
    }
    const QHash<QString, StoredRow> stored = storedRows(ids, userId);

    db::NoteBatch batch;
    for (const auto& item : items) {
        auto read = ContentBean::fromJson(db::ProtoCodec::toJson(item));
        if (!read) {
            LogUtils::w(QStringLiteral("拉取笔记解析失败: %1").arg(QString::fromStdString(item.unique_id())));
            continue;
        }
        ContentBean note = std::move(read).value();
        const QString uid = QString::fromStdString(item.unique_id());
        note.unique_id = uid;
        note.id = uid;
        note.userId = userId;  // pulled items carry no owner: they are the signed-in user's
        const auto found = stored.constFind(uid);
        if (note.isVault.value_or(0) == 1 && note.status.value_or(1) == -1 && found != stored.cend() &&
            found->vault) {
            continue;
        }
        // A pending row's time is this program's clock, no measure against the server's: the
        // store keeps the row and takes only the pulled folder, which its re-send does not carry.
        if (found != stored.cend() && !flags.isArchive && !found->pending &&
            note.update_time.value_or(0) < found->updateTime) {
            continue;  // the stored copy is newer: it keeps its row and every relation row
        }
        if (flags.leave.contains(uid)) {
            // Changed here after the page was sent, though its time does not say so; without a
            // stored row it was deleted for good here, and the page's older copy must not bring
            // it back.
            continue;
        }
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        if (!flags.isSafetyBox && note.tags && !note.tags->isEmpty()) {
            batch.tagRelationList.append(setNewTagTableList(*note.tags, uid, userId));
        }
        if (note.attachment && !note.attachment->isEmpty()) {
            batch.fileRelationDelList.append(uid);
            batch.fileRelationList.append(updataFileNoteList(uid, *note.attachment, userId));
        }
        batch.tagRelationDelList.append(uid);
        // The note's quotes replace its stored ones: the quotes dialog and the quoted-by counts
        // read them from the quote rows.
        batch.quoteRelationDelList.append(uid);
        batch.quoteRelationList.append(
            quoteRows(note.blockQuotes.value_or(QList<QJsonObject>{}), uid, userId));
        if (found == stored.cend()) {
            batch.insetList.append(note.toDBJson());
        } else {
            batch.upsertList.append(note.toDBJson(found->autoId));
        }
    }
    return batch;
}

bool ContentDataUtils::saveBDNoteList(const QList<vl_block_list::VlBlockList::VlBlockItem>& items,
                                      SaveFlags flags) {
    const db::NoteBatch batch = buildNoteBatch(items, flags);
    if (batch.isEmpty()) {
        return true;  // every stored copy was newer: nothing to write is no failure of the pull
    }
    return db::NoteHelper::instance().batchDisposeNote(batch);
}

qint64 ContentDataUtils::getLastUpdataTime(UploadMaxTimeType kind) {
    const char* column = columnOf(kind);
    if (!column) {
        return kFirstPullAlignTime;
    }
    // A user without any stored note pulls everything, whatever times are kept.
    const auto notes = db::DBManager::instance().select(
        QStringLiteral("SELECT 1 FROM TABLE_NOTE_LIST WHERE userId = ? LIMIT 1"),
        {db::DbCurrentUser::currentUserId()});
    if (!notes || notes->isEmpty()) {
        return kFirstPullAlignTime;
    }
    if (kind == UploadMaxTimeType::block && db::DBManager::instance().resetPullFourTwentySeven()) {
        return kForcedNotePullTime;
    }
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT %1 AS t FROM TABLE_USERINFO_CATCH WHERE userId = ?")
            .arg(QLatin1String(column)),
        {db::DbCurrentUser::currentUserId()});
    if (!rows || rows->isEmpty()) {
        return kFirstPullAlignTime;
    }
    bool ok = false;
    const qint64 t = rows->first().value(QStringLiteral("t")).toString().toLongLong(&ok);
    return ok && t > 0 ? t : kFirstPullAlignTime;
}

namespace {

// The statement that records the align time for `userId`. Made on the calling thread: the model
// creator reads the signed-in user's record.
struct TimeRow {
    QString sql;
    QVariantList values;
};
TimeRow timeRow(const QString& userId, UploadMaxTimeType kind, const char* column, qint64 seconds) {
    const bool integerColumn = kind == UploadMaxTimeType::archive || kind == kRecyclePullKind;
    const QVariant value = integerColumn ? QVariant(seconds) : QVariant(QString::number(seconds));
    // A user's first time makes the record as the model creator does, keyed by the store's user;
    // later times replace only their own column.
    const QString text = QString::number(seconds);
    CatchUserInfo fresh =
        ModelCreator::createCatchUserInfo(kind == UploadMaxTimeType::block ? text : QString(),
                                          kind == UploadMaxTimeType::tag ? text : QString());
    fresh.userId = userId;
    const QJsonObject row = fresh.toMap();
    QStringList names{QLatin1String(column)};
    TimeRow out;
    out.values = {value};
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        if (!it.value().isNull() && it.key() != QLatin1String(column)) {
            names.append(it.key());
            out.values.append(it.value().toVariant());
        }
    }
    // The column names are the record's own keys, never outside input.
    const QString placeholders = QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','));
    out.sql = QStringLiteral(
                  "INSERT INTO TABLE_USERINFO_CATCH (%1) VALUES (%2) "
                  "ON CONFLICT(userId) DO UPDATE SET %3 = excluded.%3")
                  .arg(names.join(QLatin1Char(',')), placeholders, QLatin1String(column));
    return out;
}

// A note time ends the store's re-pull and is the user record's time, which the embedded pages
// read as the note time.
void noteTimeTaken(qint64 seconds) {
    db::DBManager::instance().setResetPullFourTwentySeven(false);
    UserInfoManager* users = UserInfoManager::existing();
    if (std::optional<UserInfo> user = users ? users->getUserInfo() : std::nullopt) {
        user->setLastUpdateTime(seconds);
        users->saveUserInfo(*user);
    }
}

}  // namespace

bool ContentDataUtils::setUpdateTime(UploadMaxTimeType kind, qint64 seconds) {
    const char* column = columnOf(kind);
    if (!column) {
        return false;
    }
    if (kind == UploadMaxTimeType::block) {
        noteTimeTaken(seconds);
    }
    const TimeRow row = timeRow(db::DbCurrentUser::currentUserId(), kind, column, seconds);
    return db::DBManager::instance().execute(row.sql, row.values).ok();
}

QCoro::Task<bool> ContentDataUtils::storeUpdateTime(UploadMaxTimeType kind, qint64 seconds) {
    const char* column = columnOf(kind);
    if (!column) {
        co_return false;
    }
    const QString userId = db::DbCurrentUser::currentUserId();
    const TimeRow row = timeRow(userId, kind, column, seconds);
    auto writing = db::StoreWriter::write<bool>(db::DBManager::instance(), [row](db::DBManager& store) {
        return store.execute(row.sql, row.values).ok();
    });
    const bool written = (co_await writing).value_or(false);
    // Only once the time is in the store: a kill before leaves the record at the older time.
    if (written && kind == UploadMaxTimeType::block && db::DbCurrentUser::currentUserId() == userId) {
        noteTimeTaken(seconds);
    }
    co_return written;
}

QStringList ContentDataUtils::serverHighlightTerms(const ContentBean& note) {
    if (!note.highlight) {
        return {};
    }
    // The search words travel in the JSON form; reading it back derives them from the fragments.
    QStringList terms;
    for (const QJsonValue& word : note.highlight->value(QStringLiteral("search_block_tags")).toArray()) {
        if (const QString w = word.toString(); !w.isEmpty()) {
            terms.append(w);
        }
    }
    if (terms.isEmpty()) {
        if (const std::optional<Highlight> read = note.highlightModel()) {
            terms = read->searchBlockTags.value_or(QStringList());
        }
    }
    return terms;
}

QList<ContentBean> ContentDataUtils::applyServerHighlight(QList<ContentBean> notes) {
    for (ContentBean& note : notes) {
        if (const QStringList terms = serverHighlightTerms(note); !terms.isEmpty()) {
            SearchHighlighter::applyTerms(note, terms);
        }
        for (ContentBean& record : note.appendRecords) {
            if (const QStringList terms = serverHighlightTerms(record); !terms.isEmpty()) {
                SearchHighlighter::applyTerms(record, terms);
            }
        }
    }
    return notes;
}

}  // namespace vorlen::notes
