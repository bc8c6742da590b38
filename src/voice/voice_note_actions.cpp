/*
 * Sends a note's polish or summary request to the server and mirrors the outcome in the note's row
 * and card. Both actions take the note by value, turn away a second request for the same id
 * through a set of ids in flight, build the body, await the answer and pass the new state to
 * store(). That step may also bring in a newer stored text, so the note returned can differ from
 * the one passed in. The sets belong to the object, so after each await the code checks that the
 * object still lives before it touches a member.
 */
#include "voice/voice_note_actions.h"

#include <QJsonArray>
#include <QPointer>

#include "db/db_action_helper.h"
#include "db/raw_store_access.h"
#include "foundation/http/vl_api.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "models/realtime_show_model.h"
#include "notes/tasks/ai_summary_manager.h"
#include "notes/tasks/note_tasks.h"
#include "voice/speech_protocol.h"
#include "voice/voice_body_rules.h"

namespace vorlen {

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");

/// The recording's stored segments (in the service's form) and its voice task's id; the task is
/// absent when none was stored. A row that cannot be read or decoded adds nothing.
struct StoredRecording {
    // Absent when the column is not text or does not parse to an array; an array without one
    // usable entry gives a present but empty list.
    std::optional<QJsonArray> segments;
    // Present but empty when a task object was stored without an id.
    std::optional<QString> taskId;
};

// The two columns are decoded independently, so an unreadable segment list still lets the task id
// through.
StoredRecording storedRecording(const QString& uniqueId) {
    StoredRecording out;
    QString error;
    const std::optional<db::RowMap> row =
        db::NoteLocalDataActionHelper::instance().getDataByUniqueId(uniqueId, &error);
    if (!error.isEmpty()) {
        LogUtils::e(QStringLiteral("录音数据读取失败: ") + uniqueId);
        return out;
    }
    if (!row) {
        return out;
    }
    const QVariant list = row->value(QStringLiteral("realtime_list"));
    if (list.typeId() == QMetaType::QString) {
        const std::optional<QJsonValue> parsed = json::parse(list.toString().toUtf8());
        if (parsed && parsed->isArray()) {
            QJsonArray segments;
            for (const QJsonValue& v : parsed->toArray()) {
                // An entry the model refuses is dropped and the others keep their order: three
                // stored entries with one unreadable give two segments.
                const ReadResult<RealtimeShowModel> entry = RealtimeShowModel::fromJson(v.toObject());
                if (entry.ok()) {
                    segments.append(entry.value().toServiceJson());
                }
            }
            out.segments = segments;
        } else {
            LogUtils::e(QStringLiteral("录音片段无法解析: ") + uniqueId);
        }
    }
    const QVariant task = row->value(QStringLiteral("voice_task_model"));
    if (task.typeId() == QMetaType::QString) {
        const std::optional<QJsonValue> parsed = json::parse(task.toString().toUtf8());
        if (parsed && parsed->isObject()) {
            out.taskId = VoiceTaskModel::fromJson(parsed->toObject()).taskId.value_or(QString());
        } else {
            LogUtils::e(QStringLiteral("录音任务无法解析: ") + uniqueId);
        }
    }
    return out;
}

}  // namespace

VoiceNoteActions::VoiceNoteActions(VoiceNoteActionsDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// Writes the column, reads the row back, merges a newer text and refreshes the card. The caller
// sets the matching state member of `note` itself, as only the column is written from `value`. A
// failed write is logged and the card is still refreshed.
void VoiceNoteActions::store(ContentBean& note, const char* column, qint64 value) {
    // Only the state column: the text may have come in by sync while the request ran.
    const QString uid = note.unique_id.value_or(QString());
    const db::DbResult r = db::DBActionHelper::updateByFields(
        kNoteTable, db::RowMap{{"unique_id", uid}}, db::RowMap{{QString::fromLatin1(column), value}});
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("语音笔记状态保存失败: ") + uid);
    }
    const std::optional<db::Rows> rows =
        db::DBActionHelper::findOne(kNoteTable, db::RowMap{{"unique_id", uid}});
    if (rows && !rows->isEmpty()) {
        const ReadResult<ContentBean> stored =
            ContentBean::fromJson(db::RawStoreAccess::toJson(rows->first()));
        // Only a strictly newer row wins: stored 200 against 150 replaces the text, 150 against
        // 150 keeps the note's own, and a missing time counts as 0. The state fields are not
        // copied, so the state the caller has just set survives.
        if (stored.ok() && stored.value().update_time.value_or(0) > note.update_time.value_or(0)) {
            note.content = stored.value().content;
            note.attr = stored.value().attr;
            note.update_time = stored.value().update_time;
        }
    }
    if (_deps.refresh) {
        _deps.refresh(note);
    }
}

QCoro::Task<ContentBean> VoiceNoteActions::polish(ContentBean note, bool force) {
    const QString uid = note.unique_id.value_or(QString());
    const bool underway = note.polishStatus() == PolishStateEnum::polishUnderway;
    // `force` lifts only the test of the note's own state. An id whose request is still in flight
    // is turned away even when forced.
    if ((underway && !force) || _polishing.contains(uid)) {
        co_return note;
    }
    // Built before any state is written, so a note that yields no body goes back unchanged.
    const std::optional<QJsonObject> body = voice_body::polishBody(note);
    if (!body) {
        ToastUtil::showWaringToast(QStringLiteral("状态异常，请稍后重试"));
        co_return note;
    }
    // Written ahead of the request so the card shows the polish while the answer is awaited. The
    // test is on the note's state, not on `force`: a forced call on a note that is not under way
    // writes 1 here too.
    if (!underway) {
        note.polish_status = 1;
        store(note, "polish_status", 1);
    }
    _polishing.insert(uid);
    QPointer<VoiceNoteActions> self(this);
    RequestOptions options;
    options.connectTimeoutMs = kPolishSendTimeoutMs;
    options.receiveTimeoutMs = kPolishReceiveTimeoutMs;
    const Endpoint target{QStringLiteral("v1/polish/polish-async"), RequestType::post};
    const std::optional<QJsonValue> data = QJsonValue(*body);
    QCoro::Task<APIResponse<>> sending = VlApiExt::request(target, data, {}, options, _deps.client);
    const APIResponse<> answer = co_await std::move(sending);
    // The set and the callbacks went with the object; only the coroutine's own copy of the note
    // may still be used.
    if (!self) {
        co_return note;
    }
    // Removed before the code is looked at, so an accepted and a refused request both free the id
    // for another try.
    _polishing.remove(uid);
    if (answer.code != 200) {
        LogUtils::w(QStringLiteral("润色请求被拒绝: %1 code %2").arg(uid).arg(answer.code));
        note.polish_status = 3;
    } else {
        // A 200 means the polish was accepted, not finished, so the state stays under way.
        note.polish_status = 1;
    }
    store(note, "polish_status", *note.polish_status);
    co_return note;
}

// Unlike polish(), this writes no state before the answer and does not look at the note's current
// one: only the ids in flight hold back a repeated request.
QCoro::Task<ContentBean> VoiceNoteActions::summary(ContentBean note) {
    const QString uid = note.unique_id.value_or(QString());
    if (_summarising.contains(uid)) {
        co_return note;
    }
    // Reported once the tap has passed the guard, whatever the server answers later.
    SendPointManager::sendPointActionType(PointActionType::clickSummaryParse);
    (void)UserActionManager::instance().sendAction(QStringLiteral("0042"));
    const StoredRecording stored = storedRecording(uid);
    const QJsonObject body = voice_body::summaryBody(note, stored.segments, stored.taskId);
    _summarising.insert(uid);
    QPointer<VoiceNoteActions> self(this);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const Endpoint target = endpoint(VLApi::summaryCreateAsync);
    QCoro::Task<APIResponse<>> sending = VlApiExt::request(target, data, {}, {}, _deps.client);
    const APIResponse<> answer = co_await std::move(sending);
    if (!self) {
        co_return note;
    }
    _summarising.remove(uid);
    if (answer.code == 200) {
        note.summaryStatus = 1;
        store(note, "summary_status", 1);
        if (_deps.tasks) {
            _deps.tasks->summaries().addProcessingNote(uid);
        }
        co_return note;
    }
    LogUtils::w(QStringLiteral("重新总结被拒绝: %1 code %2").arg(uid).arg(answer.code));
    // The server's own message is shown unless it is empty or the code is 500: a 403 with a
    // message shows that message, a 500 with one shows the fixed text.
    ToastUtil::showToast(answer.msg.isEmpty() || answer.code == 500
                             ? QStringLiteral("创建总结任务失败，请稍后重试")
                             : answer.msg);
    note.summaryStatus = 3;
    store(note, "summary_status", 3);
    co_return note;
}

}  // namespace vorlen
