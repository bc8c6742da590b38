/*
 * Starts transcription tasks for a note's first attachment and writes each state change to the
 * note, the store and the block on screen. A start creates the task over HTTP, then asks for its
 * parse info over the socket; the answer ends in onSocketAnswer. Pushed parse infos enter through
 * syncVideoParseInfo and work on the stored note instead of a caller's copy. Two tables share the
 * key from keyOf: _creating holds the starts still in flight and _pages the registered callbacks.
 * The coroutine and the socket callback check a QPointer before they touch the object again.
 */
#include "notes/tasks/ai_parse_manager.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "db/db_current_user.h"
#include "db/note_list_action_helper.h"
#include "db/raw_store_access.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/note_service.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/utils/content_bean_ext.h"
#include "sync/socket_manager_util.h"

namespace vorlen::notes {

namespace {

constexpr qint64 kRequested = 0;
constexpr qint64 kRunning = 1;
constexpr qint64 kDone = 2;
constexpr qint64 kFailed = 3;

// An absent status stays absent instead of becoming 0, because 0 is a state of its own
// (kRequested). The model holds a double, so 2.0 becomes 2 and compares equal to kDone.
std::optional<qint64> statusOf(const SyncAiParseModel& info) {
    return info.embeddingStatus ? std::optional<qint64>(qint64(*info.embeddingStatus)) : std::nullopt;
}

controls::AiParseReport reportOf(const SyncAiParseModel& info) {
    return controls::AiParseReport{info.blockId.value_or(QString()), statusOf(info), info.schedule};
}

}  // namespace

AiParseManager::AiParseManager(AiParseDeps deps, QObject* parent) : QObject(parent), _deps(std::move(deps)) {}

// Id "n1" with first file "f9" gives "n1f9", and without an attachment just "n1". Replacing the
// first attachment changes the key, so a callback registered under the old one is no longer found.
QString AiParseManager::keyOf(const ContentBean& note) {
    const MediaList media = note.attachment.value_or(MediaList{});
    return note.unique_id.value_or(QString()) +
           (media.isEmpty() ? QString() : media.first().id.value_or(QString()));
}

QString AiParseManager::videoDurationStr(std::optional<qint64> seconds) {
    if (!seconds) {
        return QStringLiteral("00:00");
    }
    const qint64 s = *seconds;
    // 3725 s gives h = 1, minutes 62 % 60 = 2 and seconds 5, so "1:02:05"; 65 s gives "01:05". The
    // hour is not padded and is left out when it is 0.
    const qint64 h = (s / 3600) % 24;
    const QString ms = QStringLiteral("%1:%2")
                           .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + ms : ms;
}

void AiParseManager::toast(const QString& text) const {
    if (_deps.toast) {
        _deps.toast(text);
    } else {
        ToastUtil::showWaringToast(text);
    }
}

// Touches the first attachment alone, the same one keyOf reads; a note without attachments is left
// unchanged.
void AiParseManager::setStatus(ContentBean& note, std::optional<qint64> status) {
    if (note.attachment && !note.attachment->isEmpty()) {
        (*note.attachment)[0].embeddingStatus = status;
    }
}

void AiParseManager::store(const ContentBean& note) {
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {note})) {
        LogUtils::w(QStringLiteral("转写状态写入失败: ") + note.unique_id.value_or(QString()));
    }
}

// One of the two paths runs, never both: with showNote set, writing the row is left to that
// callback.
void AiParseManager::show(const ContentBean& note) {
    if (_deps.showNote) {
        _deps.showNote(note);
    } else {
        store(note);
    }
}

void AiParseManager::notifyPage(const std::optional<SyncAiParseModel>& info, const ContentBean& note) {
    const auto it = _pages.constFind(keyOf(note));
    // The QPointer turns null when the owning block is destroyed, so a registration left behind is
    // skipped instead of calling into a dead block.
    if (it == _pages.cend() || !it->owner || !it->callback) {
        return;
    }
    it->callback(info ? std::optional<controls::AiParseReport>(reportOf(*info)) : std::nullopt, note);
}

// The note and attachment are taken by value because the coroutine outlives the caller's
// statement: its frame must own them across the await.
QCoro::Task<> AiParseManager::startTask(ContentBean note, Media attachment, PageCallback upCallback) {
    const QString key = keyOf(note);
    if (_creating.contains(key)) {
        co_return;
    }
    // Marked before the await, so a second start arriving while the request is out finds the key
    // and returns. Each path that ends the start must remove it again, or this attachment could
    // not be started any more.
    _creating.insert(key);
    QPointer<AiParseManager> self(this);
    setStatus(note, kRequested);
    store(note);
    // The page is told "running" at once although the stored state is still kRequested; the server
    // has not answered yet.
    SyncAiParseModel started;
    started.blockId = note.unique_id;
    started.fileId = attachment.id;
    started.embeddingStatus = double(kRunning);
    notifyPage(started, note);

    const QJsonObject task{{"file_id", attachment.id.value_or(QString())},
                           {"file_long", videoDurationStr(attachment.duration)}};
    auto creating = NoteService::instance().createAiParseTask(task, _deps.api);
    const HttpResponse answer = co_await creating;
    if (!self) {
        co_return;
    }
    const QJsonObject body = answer.json.toObject();
    bool ok = false;
    // Going through a string accepts the code both as a number and as text: 200 and "200" both
    // give 200. A missing code gives an empty string, the conversion fails and -100 is used, which
    // ends in the failure branch.
    const int code = body.value(QStringLiteral("code")).toVariant().toString().toInt(&ok);
    const int taskCode = ok ? code : -100;
    LogUtils::i(QStringLiteral("转写任务应答: code %1").arg(taskCode));
    // An accepted task still needs the socket to report its state; without one the start falls
    // through to the failure steps below.
    if ((taskCode == 200 || taskCode == 500000) && _deps.socket) {
        const QJsonObject request{{"file_id", attachment.id.value_or(QString())}, {"is_sync", 1}};
        // The callback holds its own copies and the QPointer, since the answer can arrive after
        // this coroutine has returned or the tracker is gone. A missing code becomes -1 and so
        // counts as a failure.
        sendModel(*_deps.socket, SocketSend::videoParseInfo, request,
                  [self, note, key, upCallback](const SendResponseModel& r) {
                      if (self) {
                          self->onSocketAnswer(note, key, r.code.value_or(-1), r.content.value_or(QString()),
                                               upCallback);
                      }
                  });
        // The key stays in _creating here; onSocketAnswer removes it.
        co_return;
    }
    setStatus(note, kFailed);
    store(note);
    _creating.remove(key);
    notifyPage(std::nullopt, note);
    Q_EMIT taskSettled(key);
}

// Closes a start that the server accepted. Code 200, a non-empty content and a readable model are
// all required; otherwise the note is stored as failed and the registered page hears an empty
// report. `upCallback` runs only for a readable answer, even one whose status is failed.
void AiParseManager::onSocketAnswer(ContentBean note, const QString& key, int code, const QString& content,
                                    const PageCallback& upCallback) {
    _creating.remove(key);
    std::optional<SyncAiParseModel> info;
    if (code == 200 && !content.isEmpty()) {
        const auto read = SyncAiParseModel::fromJson(QJsonDocument::fromJson(content.toUtf8()).object());
        if (read.ok()) {
            info = read.value();
        }
    }
    if (!info) {
        setStatus(note, kFailed);
        store(note);
        notifyPage(std::nullopt, note);
        Q_EMIT taskSettled(key);
        return;
    }
    setStatus(note, statusOf(*info));
    show(note);
    if (upCallback) {
        upCallback(info, note);
    }
    // A readable answer can still carry a failed status; only then is there a reason text to show.
    if (statusOf(*info) == kFailed) {
        toast(info->parseFailureReasonToast());
    }
    Q_EMIT taskSettled(key);
}

void AiParseManager::syncVideoParseInfo(const QJsonObject& payload) {
    const auto read = SyncAiParseModel::fromJson(payload);
    if (!read.ok()) {
        LogUtils::w(QStringLiteral("转写推送无法读取"));
        return;
    }
    syncVideoParseInfo(read.value());
}

// Works on the stored row, found by the block id, so a push for a note that is not in the store is
// dropped. The page lookup also uses the stored note's key.
void AiParseManager::syncVideoParseInfo(const SyncAiParseModel& info) {
    const auto found =
        db::NoteListActionHelper::instance().findNoteByUniqueId(info.blockId.value_or(QString()));
    std::optional<ContentBean> stored = found ? db::NoteListActionHelper::toNote(*found) : std::nullopt;
    if (!stored) {
        return;
    }
    ContentBean note = *stored;
    const std::optional<qint64> status = statusOf(info);
    if (note.attachment && !note.attachment->isEmpty()) {
        Media& first = (*note.attachment)[0];
        // The pushed status replaces the old one even when it is absent, while the url changes
        // only if the push brings a path.
        first.embeddingStatus = status;
        if (info.filePath) {
            first.url = info.filePath;
        }
    }
    show(note);
    sendReported(note, status);
    notifyPage(info, note);
}

void AiParseManager::sendReported(const ContentBean& note, std::optional<qint64> status) {
    // An absent status differs from both constants, so it returns here just like requested and
    // running: usage is sent for final states only.
    if (status != kDone && status != kFailed) {
        return;
    }
    const bool done = status == kDone;
    const MediaList media = note.attachment.value_or(MediaList{});
    const qint64 source = media.isEmpty() ? 0 : media.first().sourceType.value_or(0);
    std::optional<PointActionType> point;
    using P = PointActionType;
    // The source type is tested before the note's kind, so source 3 with status 3 gives
    // aiExtractParseVoiceFail whatever isAIParseVideo would say. A note matching no branch sends
    // nothing.
    if (source == 3) {
        point = done ? P::aiExtractParseVoiceSuccess : P::aiExtractParseVoiceFail;
    } else if (source == 4) {
        point = done ? P::aiExtractParseVideoSuccess : P::aiExtractParseVideoFail;
    } else if (ContentBeanExt::isAIParseVideo(note)) {
        point = done ? P::aiParseVideoSuccess : P::aiParseVideoFail;
    } else if (ContentBeanExt::isAIParseAudioFile(note)) {
        point = done ? P::aiParseVoiceSuccess : P::aiParseVoiceFail;
    }
    if (!point) {
        return;
    }
    if (_deps.sendPoint) {
        _deps.sendPoint(*point);
    } else {
        sendPoint(*point);
    }
}

void AiParseManager::addTaskNotify(const ContentBean& note, QObject* owner, Callback callback) {
    // One callback a note: the block registered last hears the reports.
    _pages.insert(keyOf(note), Registration{owner, std::move(callback)});
}

// Pass the note with the same first attachment as at registration, or the key will not match. An
// entry whose owner is already destroyed may be removed by any caller.
void AiParseManager::clearTaskNotify(const ContentBean& note, QObject* owner) {
    const QString key = keyOf(note);
    const auto it = _pages.constFind(key);
    // A block going away never drops another block's registration.
    if (it != _pages.cend() && (!it->owner || it->owner == owner)) {
        _pages.remove(key);
    }
}

// The checks run in order, and the first that applies ends the click: no attachment, note status,
// upload state, already done, start in flight. A finished note therefore still needs a valid
// status and a completed upload before its detail opens.
void AiParseManager::clickParseTask(
    ContentBean& note, std::function<void(const std::optional<controls::AiParseReport>&)> update) {
    const MediaList media = note.attachment.value_or(MediaList{});
    if (media.isEmpty()) {
        return;
    }
    const qint64 status = media.first().embeddingStatus.value_or(-1);
    if (note.status.value_or(0) != 1) {
        toast(QStringLiteral("笔记状态异常"));
        return;
    }
    const UploadStatusType upload = note.isUploadSuccess;
    if (upload != UploadStatusType::uploadSuccess && upload != UploadStatusType::syncSuccess) {
        toast(QStringLiteral("请先确认笔记同步状态"));
        return;
    }
    if (status == kDone) {
        if (_deps.openDetail) {
            _deps.openDetail(note);
        }
        return;
    }
    if (_creating.contains(keyOf(note))) {
        return;
    }
    PageCallback upCallback;
    if (update) {
        // Adapts the block's callback to PageCallback: the model is reduced to a report and the
        // note is dropped.
        upCallback = [update](const std::optional<SyncAiParseModel>& info, const ContentBean&) {
            update(info ? std::optional<controls::AiParseReport>(reportOf(*info)) : std::nullopt);
        };
    }
    // Changes the caller's own note, so the block sees the requested state at once; startTask then
    // works on a copy.
    setStatus(note, kRequested);
    startTask(note, media.first(), std::move(upCallback));
}

}  // namespace vorlen::notes
