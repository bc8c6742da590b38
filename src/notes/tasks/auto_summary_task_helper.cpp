/*
 * Decides whether a note made only of attachments gets an automatic summary, and keeps the
 * resulting tasks as rows in TABLE_AUTO_SUMMARY_TASK. Creating, updating and deleting follow one
 * path: write the row, then call announce, which refreshes the _ocrStatus cache and emits
 * statusChanged, so a failed write is never announced. Status updates and deletes work on a note's
 * imageOcr row alone; video and audio rows are created here but not changed here. The actual work
 * is started through the callbacks in _deps, and an unset callback starts nothing.
 */
#include "notes/tasks/auto_summary_task_helper.h"

#include <QSet>

#include "db/raw_store_access.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen::notes {

namespace {

const QString kTable = QStringLiteral("TABLE_AUTO_SUMMARY_TASK");

// Several note types share one task kind, for example "file" and "voice" both give audioSummary. A
// type outside the table, or an empty one, gives nullopt, which the trigger check treats as no
// automatic summary.
std::optional<AutoSummaryTaskType> typeFor(const QString& noteType) {
    static const QHash<QString, AutoSummaryTaskType> types{
        {"image", AutoSummaryTaskType::imageOcr},     {"textAndImage", AutoSummaryTaskType::imageOcr},
        {"video", AutoSummaryTaskType::videoSummary}, {"textAndVideo", AutoSummaryTaskType::videoSummary},
        {"audio", AutoSummaryTaskType::audioSummary}, {"voice", AutoSummaryTaskType::audioSummary},
        {"file", AutoSummaryTaskType::audioSummary}};
    const auto it = types.constFind(noteType);
    return it == types.cend() ? std::nullopt : std::optional<AutoSummaryTaskType>(*it);
}

}  // namespace

AutoSummaryTaskHelper::AutoSummaryTaskHelper(AutoSummaryDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

KeyValueStore& AutoSummaryTaskHelper::store() const {
    return _deps.store ? *_deps.store : AppStorageUtil::store();
}

// The remainder is dropped, so 1999 ms gives 1. The created_at and updated_at columns hold this
// value.
qint64 AutoSummaryTaskHelper::nowSeconds() const {
    return (_deps.clock ? *_deps.clock : Clock::instance()).nowMs() / 1000;
}

AutoSummaryCheckResult AutoSummaryTaskHelper::checkShouldTriggerAutoSummary(const ContentBean& note) const {
    // A missing vault flag reads as 0 and does not exclude the note.
    if (note.isAppendNote() || note.isVault.value_or(0) == 1 || !note.isContentEmpty()) {
        return {};
    }
    const MediaList media = note.attachment.value_or(MediaList{});
    const std::optional<AutoSummaryTaskType> type = typeFor(note.type.value_or(QString()));
    if (media.isEmpty() || !type) {
        return {};
    }
    // An unset switch callback counts as off, so such a setup can lead to the guide but never to a
    // trigger.
    const bool on = _deps.enabled && _deps.enabled();
    if (!on) {
        // The key is only read here. Asking again gives the same answer until markGuideDialogShown
        // stores it.
        const bool asked = store().get(kAskedKey, false).toBool();
        AutoSummaryCheckResult r;
        r.shouldShowGuide = !asked;
        return r;
    }
    AutoSummaryCheckResult r;
    r.shouldTrigger = true;
    r.taskType = type;
    // Media without an id are skipped while the trigger stays on, so mediaIds may be shorter than
    // the attachment list, or empty.
    for (const Media& m : media) {
        if (m.id && !m.id->isEmpty()) {
            r.mediaIds.append(*m.id);
        }
    }
    return r;
}

std::optional<AutoSummaryTask> AutoSummaryTaskHelper::createTask(const QStringList& mediaIds,
                                                                 const QString& noteId,
                                                                 AutoSummaryTaskType type) {
    if (noteId.isEmpty()) {
        return std::nullopt;
    }
    // Looking first spares the insert and its event when the task exists. A failed read also
    // yields an empty list and falls through to the insert, where the conflict clause still
    // protects a stored row.
    for (const AutoSummaryTask& t : getTasksByNoteId(noteId)) {
        if (t.taskType == type) {
            return t;
        }
    }
    AutoSummaryTask task;
    task.noteId = noteId;
    task.taskType = type;
    task.status = AutoSummaryTaskStatus::processing;
    task.mediaIds = mediaIds;
    task.createdAt = task.updatedAt = nowSeconds();
    // The row is in the table before anyone hears of it; the table keeps one row a note and kind.
    const auto inserted = db::RawStoreAccess::executeSql(
        QStringLiteral(
            "INSERT INTO TABLE_AUTO_SUMMARY_TASK (note_id, task_type, status, media_ids, error_msg, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, NULL, ?, ?) "
            "ON CONFLICT(note_id, task_type) DO NOTHING"),
        {noteId, int(type), int(task.status), mediaIds.isEmpty() ? QVariant() : QVariant(mediaIds.join(u',')),
         task.createdAt, task.updatedAt});
    if (!inserted.ok()) {
        LogUtils::e(QStringLiteral("[AutoSummary] 任务写入失败: ") + noteId);
        return std::nullopt;
    }
    // An insert skipped by the conflict clause still reports success, so the rows are read back. A
    // different creation time shows that the stored row came from another call, and that row is
    // returned without an event.
    for (const AutoSummaryTask& t : getTasksByNoteId(noteId)) {
        if (t.taskType == type && t.createdAt != task.createdAt) {
            return t;  // another create stored it first
        }
    }
    announce(TaskStatusEvent{noteId, type, task.status, std::nullopt});
    return task;
}

// Each row passes through JSON to become a task. To callers a failed read looks the same as a note
// without tasks; only the log tells them apart.
QList<AutoSummaryTask> AutoSummaryTaskHelper::getTasksByNoteId(const QString& noteId) const {
    QString error;
    const auto rows = db::RawStoreAccess::rows(
        QStringLiteral(
            "SELECT * FROM TABLE_AUTO_SUMMARY_TASK WHERE note_id = ? ORDER BY created_at DESC, id DESC"),
        {noteId}, &error);
    QList<AutoSummaryTask> out;
    if (!rows) {
        LogUtils::e(QStringLiteral("[AutoSummary] 任务读取失败: ") + error);
        return out;
    }
    for (const db::RowMap& row : *rows) {
        out.append(AutoSummaryTask::fromJson(db::RawStoreAccess::toJson(row)));
    }
    return out;
}

bool AutoSummaryTaskHelper::updateTaskStatus(const QString& noteId, AutoSummaryTaskStatus status,
                                             std::optional<QString> errorMsg) {
    if (noteId.isEmpty()) {
        return false;
    }
    std::optional<AutoSummaryTask> found;
    for (const AutoSummaryTask& t : getTasksByNoteId(noteId)) {
        if (t.taskType == AutoSummaryTaskType::imageOcr) {
            found = t;
            break;
        }
    }
    const qint64 now = nowSeconds();
    db::DbResult written = db::DbResult::success();
    // No row was seen, so one is inserted. If one has appeared since the read, the conflict clause
    // turns this into an update of status and time that leaves its media_ids and created_at alone.
    if (!found) {
        written = db::RawStoreAccess::executeSql(
            QStringLiteral(
                "INSERT INTO TABLE_AUTO_SUMMARY_TASK (note_id, task_type, status, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT(note_id, task_type) DO UPDATE SET "
                "status = excluded.status, updated_at = excluded.updated_at"),
            {noteId, int(AutoSummaryTaskType::imageOcr), int(status), now, now});
    } else if (errorMsg) {
        written = db::RawStoreAccess::executeSql(
            QStringLiteral(
                "UPDATE TABLE_AUTO_SUMMARY_TASK SET status = ?, error_msg = ?, updated_at = ? WHERE id = ?"),
            {int(status), *errorMsg, now, found->id.value_or(-1)});
    } else {
        // error_msg is left out of this statement: nullopt means keep the stored message, not
        // clear it.
        written = db::RawStoreAccess::executeSql(
            QStringLiteral("UPDATE TABLE_AUTO_SUMMARY_TASK SET status = ?, updated_at = ? WHERE id = ?"),
            {int(status), now, found->id.value_or(-1)});
    }
    if (!written.ok()) {
        LogUtils::e(QStringLiteral("[AutoSummary] 状态写入失败: ") + noteId);
        return false;
    }
    // Sent after the write, so a listener that queries the table finds the new status.
    announce(TaskStatusEvent{noteId, AutoSummaryTaskType::imageOcr, status, errorMsg});
    return true;
}

bool AutoSummaryTaskHelper::deleteTask(const QString& noteId) {
    const auto removed = db::RawStoreAccess::executeSql(
        QStringLiteral("DELETE FROM TABLE_AUTO_SUMMARY_TASK WHERE note_id = ? AND task_type = ?"),
        {noteId, int(AutoSummaryTaskType::imageOcr)});
    if (!removed.ok()) {
        LogUtils::e(QStringLiteral("[AutoSummary] 任务删除失败: ") + noteId);
        return false;
    }
    // The pending status only fills the field. Listeners must look at the kDeleted text, as
    // announce does, to recognise a removal.
    announce(
        TaskStatusEvent{noteId, AutoSummaryTaskType::imageOcr, AutoSummaryTaskStatus::pending, kDeleted});
    return true;
}

void AutoSummaryTaskHelper::markGuideDialogShown() {
    store().put(kAskedKey, true);
}

// An entry holding nullopt means the note was looked up and had no task, so it is not queried
// again. Entries change only through announce, so a write to the table that bypasses this object
// would not show up here.
std::optional<AutoSummaryTaskStatus> AutoSummaryTaskHelper::imageOcrStatus(const QString& noteId) const {
    if (const auto it = _ocrStatus.constFind(noteId); it != _ocrStatus.cend()) {
        return *it;
    }
    std::optional<AutoSummaryTaskStatus> status;
    for (const AutoSummaryTask& t : getTasksByNoteId(noteId)) {
        if (t.taskType == AutoSummaryTaskType::imageOcr) {
            status = t.status;
            break;
        }
    }
    _ocrStatus.insert(noteId, status);
    return status;
}

// The cache is updated before the signal, so a directly connected slot that calls imageOcrStatus
// gets the new value. kDeleted acts as a marker in errorMsg: a real error message must not equal
// it, or the cached status would be dropped.
void AutoSummaryTaskHelper::announce(const TaskStatusEvent& event) {
    if (event.taskType == AutoSummaryTaskType::imageOcr) {
        _ocrStatus.insert(event.noteId, event.errorMsg == kDeleted
                                            ? std::nullopt
                                            : std::optional<AutoSummaryTaskStatus>(event.status));
    }
    Q_EMIT statusChanged(event);
}

// A task that was already stored counts as success, because createTask returns it.
Result<void> AutoSummaryTaskHelper::recordTask(const QStringList& fileIds, const QString& uniqueId,
                                               AutoSummaryTaskType type) {
    if (!createTask(fileIds, uniqueId, type)) {
        return Result<void>::failure(Error{-1, QStringLiteral("任务记录创建失败")});
    }
    return {};
}

void AutoSummaryTaskHelper::startImageOcr(const QString& uniqueId, const QStringList& fileIds) {
    if (_deps.startImageOcr) {
        _deps.startImageOcr(uniqueId, fileIds);
    }
}

void AutoSummaryTaskHelper::startVideoSummary(const ContentBean& note, const Media& media) {
    if (_deps.startFileParse) {
        _deps.startFileParse(note, media);
    }
}

// The status is carried over by its number, so both enums must keep the same numbering. An empty
// message becomes nullopt and thus leaves the stored one in place. The result is dropped because
// this interface returns nothing; the overload logs a failed write.
void AutoSummaryTaskHelper::updateTaskStatus(const QString& noteId, cards::OcrTaskStatus status,
                                             const QString& errorMsg) {
    (void)updateTaskStatus(noteId, AutoSummaryTaskStatus(int(status)),
                           errorMsg.isEmpty() ? std::nullopt : std::optional<QString>(errorMsg));
}

}  // namespace vorlen::notes
