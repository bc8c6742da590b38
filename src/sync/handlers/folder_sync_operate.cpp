/*
 * Applies folder changes to the local folder store and moves notes between folders in the note
 * table. The sync methods read a push, refuse ids that cannot name a folder, write through the
 * folder DAO or the FolderHelper, and call onDone after success; a refusal or failed write returns
 * false without that call. Both batch moves meet in moveNotes, where the order matters: the notes'
 * present folders are read first, then the rows are updated, then the folder counts are corrected
 * from what was read. The counts are thus written after the note update has finished, not together
 * with it.
 */
#include "sync/handlers/folder_sync_operate.h"

#include <QHash>
#include <QJsonDocument>

#include <memory>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/folder/app_database.h"
#include "db/folder/folder_dao.h"
#include "db/folder/folder_helper.h"
#include "db/pull_guard.h"
#include "db/raw_store_access.h"
#include "db/sql_util.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"

namespace vorlen {

namespace {

// Missing, null and unreadable values give the fallback, so with the default of 0 a payload
// without an id fails the "below 1" checks just as a bad id does.
qint64 intOf(const QJsonObject& o, const char* key, qint64 fallback = 0) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return fallback;
    }
    return json::wholeNumber(v).value_or(fallback);
}

// A value that is not a string, such as a number, is turned into text. Missing and null give an
// empty string, which syncRenameFolder tests for.
QString textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : (v.isUndefined() || v.isNull() ? QString() : json::textForm(v));
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

FolderSyncOperate& FolderSyncOperate::instance() {
    // Bound to the folder store current when asked: a later session's store replaces an earlier
    // one (which may be gone), so the process's operator follows it instead of keeping the first.
    static std::unique_ptr<FolderSyncOperate> op;
    db::FolderHelper& helper = db::FolderHelper::instance();
    // The stores are compared by address. Replacing the operator destroys the earlier one, so a
    // reference got from instance() must not be kept across a change of store; ask for it again
    // instead.
    if (!op || &op->_helper != &helper) {
        op = std::make_unique<FolderSyncOperate>(helper, std::make_unique<db::AppDatabase>());
    }
    return *op;
}

FolderSyncOperate::FolderSyncOperate(db::FolderHelper& helper, std::unique_ptr<db::AppDatabase> database)
    : _helper(helper), _db(std::move(database)) {}

FolderSyncOperate::~FolderSyncOperate() = default;

bool FolderSyncOperate::syncCreateFolder(const FolderCreateSyncModel& model, const Done& onDone) {
    try {
        LogUtils::i(QStringLiteral("处理同步创建文件夹: id=%1 unique_id=%2 pid=%3")
                        .arg(model.id.value_or(0))
                        .arg(model.unique_id)
                        .arg(model.pid));
        auto& dao = _db->folderDao();
        // A repeated push counts as done: the stored row is left as it is, and onDone still runs,
        // so the caller sees the same outcome as for a fresh create.
        if (dao.getFolderByUniqueId(model.unique_id)) {
            LogUtils::i(QStringLiteral("文件夹已存在，不需要再创建: ") + model.unique_id);
            onDone(SocketDataType::folder);
            return true;
        }
        auto row = db::FoldersCompanion::insert(model.unique_id, model.name);
        // The pushed id is kept because move and delete pushes name the folder by that number.
        // Without a positive one the row goes in with no id set here.
        if (model.id && *model.id > 0) {
            row.id = *model.id;
        }
        row.pid = model.pid;
        row.level = model.level;
        row.userId = db::DbCurrentUser::currentNumericId();
        row.path = model.path.value_or(QString());
        row.isPinned = model.is_pinned.value_or(0);
        row.isRecycle = model.is_recycle.value_or(0);
        // A negative count is stored as 0: -3 becomes 0, and 4 stays 4.
        row.filesNumber = std::max<qint64>(model.files_number.value_or(0), 0);
        row.sort = model.sort.value_or(0);
        row.createdAt = QDateTime::currentDateTime();
        if (dao.createFolder(row) < 1) {
            LogUtils::e(QStringLiteral("同步创建文件夹失败: ") + model.name);
            return false;
        }
        LogUtils::i(QStringLiteral("同步创建文件夹成功: ") + model.name);
        onDone(SocketDataType::folder);
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("同步创建文件夹异常: ") + errorText(e));
        return false;
    }
}

bool FolderSyncOperate::syncRenameFolder(const QJsonObject& payload, const Done& onDone) {
    try {
        const QString uniqueId = textOf(payload, "unique_id");
        const QString name = textOf(payload, "name");
        LogUtils::i(QStringLiteral("处理同步重命名文件夹: uniqueId=%1, newName=%2").arg(uniqueId, name));
        if (uniqueId.isEmpty() || name.isEmpty()) {
            return false;
        }
        // The push names the folder by unique id while renameFolder takes the numeric one, so the
        // folder is looked up first. One that is not stored is an error and is not created here.
        const auto folder = _db->folderDao().getFolderByUniqueId(uniqueId);
        if (!folder) {
            LogUtils::e(QStringLiteral("文件夹不存在: ") + uniqueId);
            return false;
        }
        const db::DbResult r = _helper.renameFolder(folder->id, name);
        if (!r) {
            LogUtils::e(QStringLiteral("同步重命名文件夹异常: ") + r.error().message);
            return false;
        }
        LogUtils::i(QStringLiteral("同步重命名文件夹成功: ") + name);
        onDone(SocketDataType::folder);
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("同步重命名文件夹异常: ") + errorText(e));
        return false;
    }
}

bool FolderSyncOperate::syncMoveFolder(const QJsonObject& payload, const Done& onDone) {
    const qint64 formId = intOf(payload, "form_id");
    const qint64 toId = intOf(payload, "to_id");
    LogUtils::i(QStringLiteral("处理同步移动文件夹: formId=%1, toId=%2").arg(formId).arg(toId));
    // A move to the top level carries to_id 0.
    if (formId < 1 || toId < 0) {
        return false;
    }
    if (!_helper.moveFolder(formId, toId)) {
        return false;
    }
    onDone(SocketDataType::folder);
    return true;
}

bool FolderSyncOperate::syncDragMoveFolder(const QJsonObject& payload, const Done& onDone) {
    const qint64 formId = intOf(payload, "form_id");
    const qint64 toId = intOf(payload, "to_id");
    // Zero stands for no change of parent: the first move below is skipped and just the order
    // changes.
    const qint64 toFolderId = intOf(payload, "to_folder_id", 0);
    // A missing location counts as 1 and gives true as the last argument of moveFolderWithSort;
    // another value gives false.
    const qint64 location = intOf(payload, "location", 1);
    LogUtils::i(QStringLiteral("处理同步拖拽移动文件夹: formId=%1, toId=%2, toFolderId=%3, location=%4")
                    .arg(formId)
                    .arg(toId)
                    .arg(toFolderId)
                    .arg(location));
    // Here to_id is the folder the order is set against, and the parent comes separately in
    // to_folder_id, so 0 is refused although syncMoveFolder accepts it.
    if (formId < 1 || toId < 1) {
        return false;
    }
    // The parent is changed before the order. With form_id 8, to_id 5 and to_folder_id 3, folder 8
    // first goes under 3 and is then ordered against 5. If the first step fails, the order is not
    // touched.
    if (toFolderId >= 1 && !_helper.moveFolder(formId, toFolderId)) {
        return false;
    }
    if (!_helper.moveFolderWithSort(formId, toId, location == 1)) {
        return false;
    }
    onDone(SocketDataType::folder);
    return true;
}

bool FolderSyncOperate::syncDeleteFolder(const QJsonObject& payload, const Done& onDone) {
    const qint64 id = intOf(payload, "id");
    const qint64 isRecycle = intOf(payload, "is_recycle");
    LogUtils::i(QStringLiteral("处理同步删除文件夹: id=%1, isRecycle=%2").arg(id).arg(isRecycle));
    if (id < 1) {
        return false;
    }
    bool ok = false;
    // The value is a three-way choice, not a flag. An unknown one returns before anything is
    // written and before onDone.
    switch (isRecycle) {
        case 2:
            ok = _helper.deleteFolder(id);
            LogUtils::i(QStringLiteral("永久删除文件夹: %1").arg(ok));
            break;
        case 1:
            ok = _helper.moveToRecycle(id);
            LogUtils::i(QStringLiteral("将文件夹移到回收站: %1").arg(ok));
            break;
        case 0:
            ok = _helper.restoreFromRecycle(id);
            LogUtils::i(QStringLiteral("从回收站恢复文件夹: %1").arg(ok));
            break;
        default:
            LogUtils::e(QStringLiteral("未知的回收站操作: %1").arg(isRecycle));
            return false;
    }
    if (!ok) {
        return false;
    }
    onDone(SocketDataType::folder);
    return true;
}

bool FolderSyncOperate::syncBatchMoveFolderNotes(const QJsonObject& payload, const Done& onDone,
                                                 std::optional<qint64> serverTime) {
    try {
        const qint64 id = intOf(payload, "id");
        const qint64 action = intOf(payload, "action");
        QStringList ids;
        // The text "a, b,, c" gives a, b and c: SkipEmptyParts drops the gap between the two
        // commas, and trimming removes blanks and drops parts that hold nothing else.
        for (const QString& part :
             textOf(payload, "unique_ids").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!part.trimmed().isEmpty()) {
                ids << part.trimmed();
            }
        }
        LogUtils::i(QStringLiteral("处理同步批量移动笔记到文件夹: folderId=%1, action=%2, 笔记数量=%3")
                        .arg(id)
                        .arg(action)
                        .arg(ids.size()));
        if (ids.isEmpty() || !moveNotes(ids, id, action, serverTime)) {
            return false;
        }
        // Reported as note and not folder, because the moved rows are the notes'.
        onDone(SocketDataType::note);
        return true;
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("同步批量移动笔记异常: ") + errorText(e));
        return false;
    }
}

bool FolderSyncOperate::batchMoveNotesToFolder(const QStringList& uniqueIds, qint64 folderId, qint64 action) {
    try {
        // No server time is passed, so moveNotes leaves the update times alone. There is no Done
        // callback either: refreshing views is up to the caller.
        return !uniqueIds.isEmpty() && moveNotes(uniqueIds, folderId, action);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("批量移动笔记异常: ") + errorText(e));
        return false;
    }
}

bool FolderSyncOperate::moveNotes(const QStringList& uniqueIds, qint64 folderId, qint64 action,
                                  std::optional<qint64> serverTime) {
    // Folder 0 means no folder. An action other than 1 takes the notes out, and folderId is then
    // the folder they leave, not the one they go to.
    const qint64 target = action == 1 ? folderId : 0;
    const QString user = db::DbCurrentUser::currentUserId();
    // Where the listed notes are now, grouped by folder.
    QHash<qint64, QStringList> previous;
    // This has to run before the update, which overwrites the folder ids the counts depend on.
    // Working in chunks limits how many values one statement binds.
    for (const QStringList& part : db::RawStoreAccess::chunks(uniqueIds)) {
        QVariantList values{user};
        for (const QString& id : part) {
            values << id;
        }
        QString error;
        // Notes in no folder are left out, as no count has to drop for them. The unary plus keeps
        // SQLite from using an index for the userId term, so the lookup can go by unique_id.
        const auto rows = db::DBManager::instance().select(
            QStringLiteral(
                "SELECT unique_id, folder_id FROM TABLE_NOTE_LIST WHERE +userId = ? AND folder_id > 0 AND "
                "unique_id IN (%1)")
                .arg(db::sql::placeholders(part.size())),
            values, &error);
        if (!rows) {
            LogUtils::e(QStringLiteral("获取笔记当前文件夹信息失败: ") + error);
            // A partial answer would correct some folders and not others, so what earlier chunks
            // gave is dropped too. The move still goes on; the folders the notes came from then
            // keep their old counts.
            previous.clear();
            break;
        }
        for (const auto& row : *rows) {
            previous[row.value("folder_id").toLongLong()].append(row.value("unique_id").toString());
        }
    }
    // A pull answered before this move would store the notes' old folder over it: it leaves them
    // and asks again.
    db::PullGuard::written(uniqueIds);
    const bool written = db::RawStoreAccess::outsideSql([&](db::DBManager& m) {
        for (const QStringList& part : db::RawStoreAccess::chunks(uniqueIds)) {
            // The values must follow the question marks in the statement: target, then the time if
            // the stamp clause is present, then the user, then the ids. A change to the clause
            // needs the same change here.
            QVariantList values{target};
            if (serverTime) {
                values << *serverTime;
            }
            values << user;
            for (const QString& id : part) {
                values << id;
            }
            // The later time wins: a stored 1000 with a push at 1200 becomes 1200, and a stored
            // 1300 stays 1300. SQLite's two-argument MAX gives NULL if either argument is NULL,
            // hence the COALESCE to 0. A note with a nonzero noteStatus keeps its time.
            const QString stamp = serverTime
                                      ? QStringLiteral(
                                            ", update_time = CASE WHEN noteStatus IS NULL OR noteStatus = 0 "
                                            "THEN MAX(COALESCE(CAST(update_time AS INTEGER), 0), ?) "
                                            "ELSE update_time END")
                                      : QString();
            const db::DbResult r = m.execute(
                QStringLiteral(
                    "UPDATE TABLE_NOTE_LIST SET folder_id = ?%2 WHERE +userId = ? AND unique_id IN (%1)")
                    .arg(db::sql::placeholders(part.size()), stamp),
                values);
            if (!r) {
                return r;
            }
        }
        return db::DbResult::success();
    });
    if (!written) {
        LogUtils::e(QStringLiteral("更新笔记文件夹ID失败: %1 条").arg(uniqueIds.size()));
        return false;
    }
    LogUtils::i(QStringLiteral("成功更新 %1 条笔记的文件夹ID为 %2").arg(uniqueIds.size()).arg(target));
    auto& dao = _db->folderDao();
    // A move in raises one count and may lower several, while a move out concerns just the folder
    // the notes leave.
    if (action == 1) {
        adjustCountsAfterMoveIn(folderId, uniqueIds, previous);
    } else if (const auto folder = dao.getFolderById(folderId)) {
        dao.updateFolderFilesNumber(folderId, folder->filesNumber - uniqueIds.size());
    }
    return true;
}

// The target gains the listed notes, then each earlier folder loses those it had, so notes already
// in the target cancel out. Say folder 5 holds 10 notes and folder 7 holds 4, and three notes move
// into 5, one from 5 itself and two from 7: folder 5 goes to 13 and back to 12, folder 7 to 2.
void FolderSyncOperate::adjustCountsAfterMoveIn(qint64 folderId, const QStringList& uniqueIds,
                                                const QHash<qint64, QStringList>& previous) {
    auto& dao = _db->folderDao();
    if (const auto folder = dao.getFolderById(folderId)) {
        dao.updateFolderFilesNumber(folderId, folder->filesNumber + uniqueIds.size());
    }
    // The notes have already moved by now, so a failure in this part is logged and the move still
    // counts as done.
    try {
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            // Read afresh, because the target may be among the earlier folders and its count has
            // just been raised.
            const auto folder = dao.getFolderById(it.key());
            if (!folder || it.value().isEmpty()) {
                continue;
            }
            // A stored count that is too low must not turn negative: 1 - 2 gives 0.
            const qint64 next = std::max<qint64>(folder->filesNumber - it.value().size(), 0);
            dao.updateFolderFilesNumber(it.key(), next);
            LogUtils::i(QStringLiteral("从文件夹 %1 中移出 %2 条笔记，更新后的数量: %3")
                            .arg(it.key())
                            .arg(it.value().size())
                            .arg(next));
        }
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("更新之前文件夹数量失败: ") + errorText(e));
    }
}

}  // namespace vorlen
