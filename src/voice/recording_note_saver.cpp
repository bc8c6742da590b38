/*
 * Stores a finished recording as a local note, then uploads and posts it in the background. save
 * writes the file rows, the note row and the transcript, then starts uploadInBackground without
 * awaiting it; that one uploads the audio, posts the note through uploadBlock and ends in a file
 * transcription or in aiSummaryCreate. The saver can be deleted during an await, so the coroutines
 * check a QPointer before they touch members again. The user can also edit the note meanwhile, so
 * after an await only chosen columns are written, never the whole row.
 */
#include "voice/recording_note_saver.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/note_local_data_writer.h"
#include "db/note_state_write_back.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/cons.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/model_creator.h"
#include "models/upload_block.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"
#include "notes/tasks/note_tasks.h"
#include "transfer/upload_oss_helper.h"
#include "voice/summary_body_writer.h"

namespace vorlen {
namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
const QString kFileTable = QStringLiteral("TABLE_NOTE_FILE");
const QString kSummaryFailed = QStringLiteral("创建总结任务失败，请稍后重试");

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

// A value that is not an array goes through toObject, so a JSON null would come out as "{}". That
// is why save writes the text "null" itself when there is no speech task.
QString jsonText(const QJsonValue& v) {
    if (v.isArray()) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

/// Holds a note out of the offline re-sender while this flow posts it.
class SendHold {
public:
    // _uid must stay declared before _held: members are initialised in declaration order, and
    // claimSend reads _uid.
    explicit SendHold(QString uid) : _uid(std::move(uid)), _held(db::OfflineData::claimSend(_uid)) {}
    ~SendHold() {
        // Only a claim this object obtained is given back; releasing after a failed claim would
        // end a hold that is not its own.
        if (_held) {
            db::OfflineData::releaseSend(_uid);
        }
    }
    // A copy would release the same claim a second time.
    SendHold(const SendHold&) = delete;
    SendHold& operator=(const SendHold&) = delete;
    [[nodiscard]] bool held() const { return _held; }

private:
    QString _uid;
    bool _held;
};

}  // namespace

RecordingNoteSaver::RecordingNoteSaver(RecordingNoteSaverDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// The time is shown in the machine's local zone, which is what fromSecsSinceEpoch uses by default.
QString RecordingNoteSaver::heading(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" 录制");
}

// Compares the MP3's size with an estimate from the length. For 100 s the estimate is 411800
// bytes: an MP3 of 330000 is short by 81800, and five times that is 409000, so it is kept; one of
// 329000 is short by 82800, which gives 414000, so the PCM copy wins. QFileInfo reports size 0 for
// a file that does not exist, so a lost MP3 counts as fully short. At 0 s there is no shortfall
// and the MP3 path is returned.
QString RecordingNoteSaver::chooseAudioFile(const QString& mp3Path, const QString& pcmPath, qint64 seconds) {
    const qint64 expected = seconds * kBytesPerSecondEstimate;
    const qint64 mp3 = QFileInfo(mp3Path).size();
    const qint64 shortfall = expected - mp3;
    // A shortfall of a fifth or more: the encoder lost audio, the PCM copy holds all of it.
    if (!pcmPath.isEmpty() && QFileInfo::exists(pcmPath) && shortfall > 0 && shortfall * 5 >= expected) {
        return pcmPath;
    }
    return mp3Path;
}

QByteArray RecordingNoteSaver::summaryBody(const ContentBean& note, const QList<ContentBean>& appendRecords,
                                           const QList<RealtimeShowModel>& transcript,
                                           const std::optional<VoiceTaskModel>& task) {
    return recordingSummaryBody(note, appendRecords, transcript, task);
}

QCoro::Task<std::optional<ContentBean>> RecordingNoteSaver::save(
    FinishedRecording recording, std::function<void(const ContentBean&)> saveNoteCall) {
    // The viewpoint choice can stay open for long, and the saver may be deleted before it closes.
    QPointer<RecordingNoteSaver> self(this);
    if (recording.scene && recording.scene->needViewpointSelection() && _deps.chooseViewpoint) {
        const RecordSceneModel scene = *recording.scene;
        const QString noteId = recording.noteId;
        co_await _deps.chooseViewpoint(scene, noteId);
        if (!self) {
            co_return std::nullopt;
        }
    }
    // Asked for after the viewpoint choice has closed, so the list is the one that holds at that
    // moment. The same list is later stored, attached to the note and uploaded.
    const QList<ContentBean> appendRecords =
        _deps.appendRecords ? _deps.appendRecords() : QList<ContentBean>{};
    // This saver has written no row yet, so leaving here needs no undoing.
    if (recording.mp3Path.isEmpty()) {
        ToastUtil::showToast(QStringLiteral("获取音频文件失败"));
        LogUtils::e(QStringLiteral("录音没有 MP3 文件: ") + recording.noteId);
        co_return std::nullopt;
    }
    // The cast drops the fraction: 59.9 s counts as 59, both for the size estimate and for the
    // stored durations.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(recording.duration).count();
    const QString chosen = chooseAudioFile(recording.mp3Path, recording.pcmPath, seconds);
    const QString other = chosen == recording.mp3Path ? recording.pcmPath : recording.mp3Path;
    // The comparison matters when both paths are the same: without it the file just chosen would
    // be deleted. The lambda holds its own copy of the path because it runs on a pool thread.
    if (!other.isEmpty() && other != chosen) {
        (void)QtConcurrent::run([other] { QFile::remove(other); });
    }

    // One time stamp serves both the heading and the note's creation time, so the two cannot
    // differ by a second.
    const qint64 created = nowSeconds();
    QJsonObject op{{"insert", heading(created)}, {"attributes", QJsonObject{{"bold", true}}}};
    // Without a speech task (offline, or the task was refused) the recording is a file note.
    const bool fileNote = recording.offline || !recording.task;
    const QString typeName = fileNote ? QStringLiteral("file") : QStringLiteral("audio");
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(QJsonArray{op}, Cons::patterns(), created, typeName);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("录音笔记创建失败: ") + built.error().message());
        co_return std::nullopt;
    }
    ContentBean note = std::move(built).value();
    note.id = recording.noteId;
    // Both keys get the recording's id. uploadBlock finds the row by id and writeColumns by
    // unique_id, so both have to lead to the same note.
    note.unique_id = recording.noteId;
    note.voiceConvertText = recording.text;
    note.file_duration = seconds;
    note.soundType = kSoundType;
    note.noteStatus = BlockActiveType::add;
    note.isUploadSuccess = UploadStatusType::notUpload;
    Media medium;
    medium.id = recording.fileId;
    // Path and url both name the local file until the upload has succeeded; then
    // uploadInBackground replaces them in the file table with those of the uploaded medium.
    medium.path = chosen;
    medium.url = chosen;
    medium.locationPath = chosen;
    medium.name = QFileInfo(chosen).fileName();
    medium.size = QFileInfo(chosen).size();
    medium.duration = seconds;
    // Stays 1 until the server has accepted the post; uploadBlock then sets it to 0 in the note
    // and in the file table.
    medium.action = 1;
    medium.type = typeName;
    note.attachment = MediaList{medium};
    // A note recorded while the list is filtered takes on the filter's mark, so that it belongs in
    // the list on screen. The to-do filter is tested first and wins over the collect filter.
    if (notes::ContentController* page = _deps.contentController ? _deps.contentController() : nullptr) {
        if (page->shouldFilterTodo()) {
            note.is_todo = 1;
        } else if (page->shouldFilterCollect()) {
            note.is_collect = 1;
        }
    }
    notes::new_note_rows::writeFileRows(recording.noteId, MediaList{medium});

    if (_deps.storeAppendRecords && !appendRecords.isEmpty()) {
        _deps.storeAppendRecords(recording.noteId, appendRecords);
    }
    // The children are copies that carry the parent's id; storeAppendRecords got the records
    // without it and takes the id as its own argument.
    QList<ContentBean> children;
    for (const ContentBean& r : appendRecords) {
        ContentBean child = r;
        child.parentId = recording.noteId;
        children.append(child);
    }
    note.appendRecords = children;
    // The row is built from a copy, so the note that is shown and uploaded below stays as it was
    // assembled.
    ContentBean row = note;
    const db::DbResult inserted =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(row.toDBJson()));
    if (!inserted.ok()) {
        LogUtils::e(QStringLiteral("录音笔记写入失败: ") + recording.noteId);
        ToastUtil::showErrorToast(QStringLiteral("保存失败，请稍后重试"));
        co_return std::nullopt;
    }
    // Only a folder id above 0 means a folder; an unset id and 0 both count as none.
    if (note.folderId.value_or(0) > 0 && _deps.refreshFolderCount) {
        _deps.refreshFolderCount(*note.folderId);
    }
    showNew(note);
    if (saveNoteCall) {
        saveNoteCall(note);
    }
    // The transcript and the task are stored before the upload starts. If the post only succeeds
    // later through the offline re-sender, the summary is made from this stored data.
    QJsonArray entries;
    for (const RealtimeShowModel& e : recording.transcript) {
        entries.append(e.toJson());
    }
    db::NoteLocalDataWriter::Fields local;
    local.realtimeList = jsonText(entries);
    local.voiceTaskModel = recording.task ? jsonText(recording.task->toJson()) : QStringLiteral("null");
    (void)db::NoteLocalDataWriter::upsert(recording.noteId, local);

    // The caller has the note now; the upload and the summary go on from here.
    (void)uploadInBackground(note, medium, recording, children);
    co_return note;
}

// No caller awaits this task, so the parameters are taken by value and live in the coroutine's own
// frame after save has returned. Each way out emits settled once, unless the saver is gone.
QCoro::Task<> RecordingNoteSaver::uploadInBackground(ContentBean note, Media medium,
                                                     FinishedRecording recording,
                                                     QList<ContentBean> appendRecords) {
    QPointer<RecordingNoteSaver> self(this);
    const QString uid = note.unique_id.value_or(QString());
    // Without an online callback the network is taken to be there.
    const bool online = _deps.online ? _deps.online() : true;
    if (!online) {
        // Kept in the store as not uploaded: the offline re-sender posts it when the network returns.
        note.isUploadSuccess = UploadStatusType::notUpload;
        note.isTranslationText = TransTexting::unTransText;
        // Writing the whole row is acceptable here because nothing has been awaited since save
        // inserted it.
        storeRow(note);
        showNew(note);
        // A QCoro task starts running at once and this path has no await, so the signal is emitted
        // before save returns the note. A listener has to be connected before save is called.
        Q_EMIT settled(uid);
        co_return;
    }
    // Optional, so that the hold can be ended before the function does; on an early return its
    // destructor ends it.
    std::optional<SendHold> hold;
    hold.emplace(uid);
    UploadOSSHelper::Options options;
    options.uniqueId = uid;
    const MediaList toUpload{medium};
    const QString kind = QStringLiteral("audio/x-wav");
    const std::optional<MediaList> uploaded = co_await UploadOSSHelper::getOssPaths(toUpload, kind, options);
    if (!self) {
        co_return;
    }
    // One file went in, so any count other than one is treated as a failed upload.
    if (!uploaded || uploaded->size() != 1) {
        LogUtils::w(QStringLiteral("录音上传失败: ") + uid);
        note.isUploadSuccess = UploadStatusType::uploadFail;
        note.isTranslationText = TransTexting::unTransText;
        // Nothing was posted, so the row is compared with the update time the note was created
        // with. The conversion mark goes through writeColumns instead and is set even if the row
        // has been edited.
        settleState(note, note.update_time, {"isUploadSuccess"});
        writeColumns(uid, db::RowMap{{"isTranslationText", int(TransTexting::unTransText)}});
        showNew(note);
        Q_EMIT settled(uid);
        co_return;
    }
    // The file row is looked up by the id in the upload's result, which has to be the one the row
    // was stored with.
    const Media sent = uploaded->first();
    (void)db::DBActionHelper::updateByFields(
        kFileTable,
        db::RowMap{{"unique_id", uid},
                   {"userId", db::DbCurrentUser::currentUserId()},
                   {"file_id", sent.id.value_or(QString())}},
        db::RowMap{{"path", sent.path.value_or(QString())}, {"url", sent.url.value_or(QString())}});
    note.attachment = *uploaded;
    // Must stay the same test as in save, which chose the stored type name by it; otherwise the
    // posted type would contradict the stored one.
    const bool fileNote = recording.offline || !recording.task;
    const bool posted = co_await uploadBlock(note, sent, fileNote);
    // Ends the hold once uploadBlock has written its result back, so it does not last through the
    // transcription or summary request. It touches no member, hence it may come before the check
    // of self.
    hold.reset();
    if (!self) {
        co_return;
    }
    // A note the server has not accepted gets no summary or transcription here; uploadBlock has
    // already recorded its state.
    if (!posted) {
        Q_EMIT settled(uid);
        co_return;
    }
    // The key points go out only after their parent note has been posted. The upload is not
    // awaited, so the summary request may start before the callback runs, and the callback needs
    // its own guard.
    if (!appendRecords.isEmpty() && _deps.uploadAppendRecords) {
        QPointer<RecordingNoteSaver> guard(this);
        _deps.uploadAppendRecords(appendRecords, [guard, note](const QStringList&) {
            if (guard) {
                guard->showNew(note);
            }
        });
    }
    if (fileNote) {
        if (_deps.tasks) {
            co_await _deps.tasks->parses().startTask(note, sent);
        }
    } else {
        co_await aiSummaryCreate(note, appendRecords, recording.transcript, recording.task);
    }
    if (self) {
        Q_EMIT settled(uid);
    }
}

// Returns true only when the server accepted the note and the saver still exists. The note is a
// reference into the frame of uploadInBackground, which awaits this call, so the changes made here
// carry on into the steps after the post.
QCoro::Task<bool> RecordingNoteSaver::uploadBlock(ContentBean& note, Media uploaded, bool fileNote) {
    QPointer<RecordingNoteSaver> self(this);
    const QString uid = note.unique_id.value_or(QString());
    // The row is read again because the note may have been edited or deleted while the audio was
    // uploading. A deleted note is not posted.
    const auto rows = db::DBActionHelper::findOne(kNoteTable, db::RowMap{{"id", note.id.value_or(uid)}});
    if (!rows || rows->isEmpty()) {
        LogUtils::w(QStringLiteral("录音笔记已不在库中，不发送: ") + uid);
        co_return false;
    }
    QJsonArray content;
    const QVariant storedContent = rows->first().value(QStringLiteral("content"));
    const QString contentText = storedContent.isNull() ? QStringLiteral("[]") : storedContent.toString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(contentText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        LogUtils::w(QStringLiteral("解析 content 出错: ") + error.errorString());
    } else {
        content = doc.array();
        // What goes out is the row's text, so the answer is compared with that text and time.
        if (const auto list = contentListFromJson(content); list.ok()) {
            note.content = list.value();
        }
    }
    // Text and time are taken from the same row. With the old time, settleState would take an edit
    // made before the post for one made after it.
    if (const QVariant t = rows->first().value(QStringLiteral("update_time")); !t.isNull()) {
        note.update_time = t.toLongLong();
    }
    UploadBlock block = UploadBlock::fromNote(note);
    block.content = content;
    // The numbers follow the type names chosen in save: 5 goes with "file", 7 with "audio".
    block.type = fileNote ? 5 : 7;
    block.status = 1;
    block.create_time = note.create_time.value_or(nowSeconds());
    block.is_collect = note.is_collect.value_or(0);
    block.is_todo = note.is_todo.value_or(0);
    block.is_parse = IsParse::unParse;
    block.folder_id = note.folderId.value_or(0) > 0 ? note.folderId : std::nullopt;
    block.book_id = note.bookId.value_or(0) > 0 ? note.bookId : std::nullopt;
    block.sound_type = kSoundType;
    block.original_content = note.voiceConvertText.value_or(QString());
    UpdateMedia entry = ModelCreator::CreateUpMedia(uploaded);
    entry.create_time = nowSeconds();
    block.attachment = QList<QJsonObject>{entry.toJson()};
    const std::optional<QJsonValue> data = QJsonValue(block.toJson());
    const Endpoint target = endpoint(VLApi::newNote);
    // Kept aside because note.update_time is overwritten with the server's time below, while
    // settleState needs the time the row had when it was posted.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    if (!self) {
        co_return false;
    }
    if (!answer.status) {
        LogUtils::w(QStringLiteral("录音笔记发送失败: %1 code %2").arg(uid).arg(answer.code));
        // No answer or a server error is no verdict: the note waits for the re-send.
        note.isUploadSuccess =
            db::isTransientAnswer(answer.code) ? UploadStatusType::notUpload : UploadStatusType::uploadFail;
        settleState(note, sentUpdateTime, {"isUploadSuccess"});
        showNew(note);
        co_return false;
    }
    // Uses the time found in the answer and falls back to the local clock only when there is none.
    note.update_time =
        db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime).value_or(nowSeconds());
    note.isUploadSuccess = UploadStatusType::uploadSuccess;
    note.noteStatus = BlockActiveType::unthing;
    // Has to come before settleState, which writes the attachment column from this list.
    if (note.attachment) {
        for (Media& m : *note.attachment) {
            m.action = 0;
        }
    }
    // Only the answer's state, and only over the row as it was posted: an edit made meanwhile
    // keeps its text and waits for the re-send.
    settleState(note, sentUpdateTime, {"isUploadSuccess", "noteStatus", "update_time", "attachment"});
    (void)db::DBActionHelper::updateByFields(
        kFileTable,
        db::RowMap{{"unique_id", uid}, {"userId", db::DbCurrentUser::currentUserId()}, {"action", 1}},
        db::RowMap{{"action", 0}});
    showNew(note);
    co_return true;
}

// Sets status 1 before the request and 3 if it is refused. On code 200 the status stays 1 and the
// note is handed to the summary tracker. `done` runs only after a 200, not after a refusal or once
// the saver is gone.
QCoro::Task<> RecordingNoteSaver::aiSummaryCreate(ContentBean note, QList<ContentBean> appendRecords,
                                                  QList<RealtimeShowModel> transcript,
                                                  std::optional<VoiceTaskModel> task,
                                                  std::function<void()> done) {
    QPointer<RecordingNoteSaver> self(this);
    const QString uid = note.unique_id.value_or(QString());
    QByteArray body = summaryBody(note, appendRecords, transcript, task);
    note.summaryStatus = 1;
    if (_deps.tasks) {
        // Points into this frame's note and is used only before the await. Without an attachment,
        // progress starts with duration and size 0.
        const Media* first =
            note.attachment && !note.attachment->isEmpty() ? &note.attachment->first() : nullptr;
        (void)_deps.tasks->progress().start(first ? first->duration.value_or(0) : 0,
                                            first ? first->size.value_or(0) : 0, uid);
    }
    writeColumns(uid, db::RowMap{{"summary_status", 1}});
    announce(note);
    const Endpoint target = endpoint(VLApi::summaryCreateAsync);
    auto sending =
        DioManager::getInstance().send("POST", target.url(), std::move(body), QUrlQuery(), RequestOptions());
    const HttpOutcome outcome = co_await sending;
    const APIResponse<> answer = VlApiExt::responseOf(DioManager::answerOf(outcome), false);
    if (!self) {
        co_return;
    }
    if (answer.code == 200) {
        if (_deps.tasks) {
            _deps.tasks->summaries().addProcessingNote(uid);
        }
        if (done) {
            done();
        }
        co_return;
    }
    LogUtils::w(QStringLiteral("创建总结任务被拒绝: %1 code %2").arg(uid).arg(answer.code));
    // The server's own message is shown unless it is empty or the code is 500; then the general
    // text is used.
    ToastUtil::showToast(answer.msg.isEmpty() || answer.code == 500 ? kSummaryFailed : answer.msg);
    note.summaryStatus = 3;
    if (_deps.tasks) {
        _deps.tasks->progress().finish(uid, 3);
    }
    writeColumns(uid, db::RowMap{{"summary_status", 3}});
    announce(note);
}

// Replaces the whole row with this copy, so it must not be called after an await, when it could
// undo an edit.
void RecordingNoteSaver::storeRow(ContentBean& note) {
    ContentBean copy = note;
    const db::DbResult r =
        db::DBActionHelper::updateById(kNoteTable, db::RawStoreAccess::fromJson(copy.toDBJson()));
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("录音笔记更新失败: ") + note.unique_id.value_or(QString()));
    }
}

// An unwritten state is logged as information, not as an error: a newer edit has taken precedence.
void RecordingNoteSaver::settleState(const ContentBean& note, std::optional<qint64> sentUpdateTime,
                                     std::initializer_list<const char*> columns) {
    if (!db::NoteStateWriteBack::writeOne(db::NoteStateWriteBack::of(note, sentUpdateTime, columns))) {
        LogUtils::i(QStringLiteral("录音笔记在发送期间已变更，保留较新的内容: ") +
                    note.unique_id.value_or(QString()));
    }
}

// Does not compare update times, so it also applies to a row edited meanwhile. Pass only columns
// that an edit of the text does not own.
void RecordingNoteSaver::writeColumns(const QString& uniqueId, const db::RowMap& columns) {
    const db::DbResult r = db::DBActionHelper::updateByFields(
        kNoteTable, db::RowMap{{"unique_id", uniqueId}, {"userId", db::DbCurrentUser::currentUserId()}},
        columns);
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("录音笔记更新失败: ") + uniqueId);
    }
}

void RecordingNoteSaver::showNew(const ContentBean& note) {
    // The page is asked for on each call and not kept, because it may have been opened or closed
    // during an await.
    notes::ContentController* page = _deps.contentController ? _deps.contentController() : nullptr;
    if (page) {
        page->createVoiceNode(note);
    }
}

void RecordingNoteSaver::announce(const ContentBean& note) {
    // The row as stored: the copy this saver holds may predate an edit made while it waited.
    const auto item =
        db::NoteListActionHelper::instance().findNoteByUniqueId(note.unique_id.value_or(QString()), true);
    // Falls back to the caller's copy when the row is not found or cannot be turned into a note.
    const ContentBean shown = (item ? db::NoteListActionHelper::toNote(*item) : std::nullopt).value_or(note);
    notes::ContentController* page = _deps.contentController ? _deps.contentController() : nullptr;
    if (page) {
        page->updateContentListItem(shown);
    } else if (_deps.tasks) {
        _deps.tasks->detailPages().syncNoteToAllDetailPages(shown, false);
    }
}

}  // namespace vorlen
