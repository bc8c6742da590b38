/*
 * Runs one list of removed or archived notes: rows come from the local store into _notes, and
 * operations on them go to the server first. onInit builds the menu and starts the first load,
 * onClose ends playback and makes late results count for nothing. The status changes and purges
 * sent from here follow one order: server answer, PullGuard mark, store write, then the list is
 * trimmed and settled is emitted. Callbacks and coroutines hold a QPointer, since the controller
 * may be gone when they resume. For voice rows, _playing is a copy of the last played note, kept
 * in step with isPlay on the listed row.
 */
#include "settings/recycle_content_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

#include "db/db_action_helper.h"
#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
#include "db/recycle_bin_queries.h"
#include "db/row_map.h"
#include "editor/media_hosts.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/date_format_util.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/batch_status_models.h"
#include "notes/content_data_utils.h"
#include "notes/utils/operate_items.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"
#include "vl_block_list.pb.h"

namespace vorlen {

namespace {

// A change the server took that the store could not keep.
const QString kNotStoredMessage = QStringLiteral("保存失败，请重试");

// Picks the current user's rows. The bin asks for status 2 whatever the archive flag says, the
// archive for is_archive 1 with status 1, so an archived note that is set to status 2 leaves the
// archive and shows up in the bin.
db::RowMap listFilter(ArchivePageEnum type) {
    db::RowMap filter;
    filter.set(QStringLiteral("userId"), AppStorageUtil::get(QStringLiteral("userId"), QString()).toString());
    if (type == ArchivePageEnum::recycle) {
        filter.set(QStringLiteral("status"), 2);
    } else {
        filter.set(QStringLiteral("is_archive"), 1);
        filter.set(QStringLiteral("status"), 1);
    }
    return filter;
}

}  // namespace

QString archivePageTag(ArchivePageEnum type) {
    return type == ArchivePageEnum::archive ? QStringLiteral("ArchivePageEnum.archive")
                                            : QStringLiteral("ArchivePageEnum.recycle");
}

RecycleContentController::RecycleContentController(ArchivePageEnum type, RecycleContentDeps deps,
                                                   QObject* parent)
    : QObject(parent), _type(type), _deps(std::move(deps)) {}

RecycleContentController::~RecycleContentController() {
    // Covers a controller destroyed without being closed; after an earlier onClose the _closed
    // flag makes this a no-op.
    onClose();
}

QString RecycleContentController::noteId(const ContentBean& note) {
    // An id that is set but empty counts as missing: id "" with unique_id "u1" gives "u1".
    if (note.id && !note.id->isEmpty()) {
        return *note.id;
    }
    return note.unique_id.value_or(QString());
}

QString RecycleContentController::audioIdOf(const ContentBean& note) {
    // Only the first attachment counts, which is also the one playVoice plays. A note without a
    // file id still gets a key to compare by.
    if (note.attachment && !note.attachment->isEmpty()) {
        const Media& first = note.attachment->first();
        if (first.id && !first.id->isEmpty()) {
            return *first.id;
        }
    }
    return note.unique_id.value_or(QString());
}

bool RecycleContentController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

qint64 RecycleContentController::recycleCutoff() const {
    const qint64 now = _deps.serverNowSeconds ? _deps.serverNowSeconds() : QDateTime::currentSecsSinceEpoch();
    // With a server time of 1,700,000,000 the cut-off is 1,700,000,000 - 2,592,000 =
    // 1,697,408,000.
    return now - kRecycleWindowSeconds;
}

QString RecycleContentController::playingAudioId() const {
    // _playing stays set after a pause or stop, so its presence alone does not mean that sound is
    // running; isPlay decides.
    return _playing && _playing->isPlay ? audioIdOf(*_playing) : QString();
}

bool RecycleContentController::isPlaying(const ContentBean& note) const {
    return _playing && _playing->isPlay && audioIdOf(*_playing) == audioIdOf(note);
}

void RecycleContentController::onInit() {
    if (_deps.audio) {
        connect(_deps.audio, &editor::AudioPlayback::audioStateChanged, this,
                &RecycleContentController::onAudioStateChanged);
    }
    using notes::NteOperateEventExtension;
    OperateGroup group;
    if (_type == ArchivePageEnum::recycle) {
        group.items = {NteOperateEventExtension::description(NteOperateEvent::deleteDb),
                       NteOperateEventExtension::description(NteOperateEvent::recover)};
        _menu = {group};
        // clearData sends the purge and empties the list; the local rows are then loaded at once,
        // without waiting for the purge's answer.
        clearData();
        initLocationData();
    } else {
        group.items = {NteOperateEventExtension::description(NteOperateEvent::cancelArchive),
                       NteOperateEventExtension::description(NteOperateEvent::deleteNote)};
        _menu = {group};
        QPointer<RecycleContentController> self(this);
        // The lambda takes the pointer as a parameter, not as a capture: parameters are copied
        // into the coroutine's frame, while captures would die with the temporary lambda at the
        // first suspension. The returned task is dropped, which does not stop a QCoro coroutine.
        [](QPointer<RecycleContentController> self) -> QCoro::Task<> {
            if (!self) {
                co_return;
            }
            auto pulling = self->getArchiveNoteList();
            co_await std::move(pulling);
            if (self) {
                // Reached however the pull ended, so offline or after a failed answer the archive
                // still shows what the store holds.
                self->initLocationData();
                Q_EMIT self->settled();
            }
        }(self);
    }
}

void RecycleContentController::onClose() {
    if (_closed) {
        return;
    }
    // Set before anything else, so a pull or an address signing that finishes later sees it and
    // gives up.
    _closed = true;
    if (_deps.audio) {
        // Disconnected ahead of the stop below, so the state change that the stop causes does not
        // come back into a closing list.
        disconnect(_deps.audio, nullptr, this, nullptr);
        // Leaving the list ends what it plays.
        if (_playing && _playing->isPlay) {
            _deps.audio->stop();
        }
    }
}

void RecycleContentController::stopAudio() {
    // The player is shared by the window; the _playing check leaves alone any sound that was not
    // started from a row of this list.
    if (_deps.audio && _playing && _playing->isPlay) {
        _deps.audio->stop();
        unmarkPlaying();
    }
}

void RecycleContentController::initLocationData() {
    const db::RowMap filter = listFilter(_type);
    // The bin lists by the server's clock as its purge does: a note is shown or purged, never
    // neither nor both.
    const QList<ContentBean> rows = _type == ArchivePageEnum::recycle
                                        ? db::RecycleBinQueries::queryRecycleBinData(filter, recycleCutoff())
                                        : db::RecycleBinQueries::queryArchiveBinData(filter);
    _notes = rows;
    // The rows just read replace the marked ones, so the play state is carried over from _playing
    // to the row with the same audio id. Without this a reload during playback could show the row
    // as idle.
    if (_playing) {
        for (ContentBean& n : _notes) {
            if (audioIdOf(n) == audioIdOf(*_playing)) {
                n.isPlay = _playing->isPlay;
            }
        }
    }
    LogUtils::i(QStringLiteral("数据数量:") + QString::number(_notes.size()));
    Q_EMIT notesChanged();
}

QCoro::Task<> RecycleContentController::getArchiveNoteList() {
    QPointer<RecycleContentController> self(this);
    // A quiet return, not an error: the caller goes on with the local rows.
    if (!online() || !_deps.api) {
        co_return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("is_archive"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("page"), QString::number(_page));
    query.addQueryItem(QStringLiteral("page_size"), QString::number(kPageSize));
    query.addQueryItem(QStringLiteral("pull_align_time"), QString::number(kPullAlignTime));
    auto request = _deps.api->getProtobufBytes(QStringLiteral("/v1/pull/block"), query);
    const std::optional<std::pair<QByteArray, QString>> answer = co_await std::move(request);
    // The controller may have been destroyed or closed during the request; the members below must
    // not be touched before self is tested.
    if (!self || _closed || !answer) {
        co_return;
    }
    const std::optional<vl_block_list::VlBlockList> list =
        db::ProtoCodec::decodeBlockListLarge(answer->first);
    // Only code 100 reaches the store. On any other answer _page stays as it is, so the next call
    // asks for the same page again.
    if (!list || list->code() != 100) {
        LogUtils::e(QStringLiteral("Failed to query Note list: ") +
                    (list ? QString::number(list->code()) : QStringLiteral("unreadable answer")));
        co_return;
    }
    ++_page;
    const QList<vl_block_list::VlBlockList::VlBlockItem> items(list->data().begin(), list->data().end());
    // The archive's update time moves only when the notes were stored, so it does not run ahead of
    // what the store holds.
    if (notes::ContentDataUtils::saveBDNoteList(items, notes::SaveFlags{true, false})) {
        notes::ContentDataUtils::setUpdateTime(UploadMaxTimeType::archive, list->max_update_time());
    }
}

void RecycleContentController::clearData() {
    if (_type != ArchivePageEnum::recycle) {
        return;
    }
    // Without a value from the store there is nothing to purge and no request goes out. An empty
    // list still goes to batchDel, which then only emits settled.
    if (const std::optional<QStringList> expired =
            db::RecycleBinQueries::selectRecycleBinData(recycleCutoff())) {
        batchDel(*expired);
    }
    _notes.clear();
    Q_EMIT notesChanged();
}

void RecycleContentController::batchDel(const QStringList& uniqueIds) {
    if (uniqueIds.isEmpty() || !_deps.socket) {
        // With nothing to send the signal still comes, so whoever waits for the purge is not left
        // waiting.
        Q_EMIT settled();
        return;
    }
    BatchDeleteStatus body;
    // -1 stands for deletion for good, the same status blockDel sends for a single note.
    body.status = -1;
    body.unique_ids = uniqueIds;
    // A request id of its own: the archive changes of the notes page never share its answer.
    SendRequestModel request = ScoketHepper::getSendRequestModel(
        QStringLiteral("batch_delete_block"), QStringLiteral("recycleBatchDelete"),
        QString::fromUtf8(QJsonDocument(body.toJson()).toJson(QJsonDocument::Compact)));
    request.timeout = kBatchTimeoutMs;
    QPointer<RecycleContentController> self(this);
    // The ids are copied into the callback, so a confirmed purge is carried out in the store even
    // when the controller is gone; only the list and the signal need self.
    _deps.socket->sendMessage(request.createTime(), [self, uniqueIds](const SendResponseModel& answer) {
        // A missing code is read as not connected and so as a failure: the local rows stay, and a
        // later clearData can select them again.
        if (answer.code.value_or(socket_code::kNotConnected) == socket_code::kSuccess) {
            // A pull sent before the purge must not bring the notes back.
            db::PullGuard::written(uniqueIds);
            // The rows stay listed while the store still holds them.
            if (const db::DbResult purged = db::RecycleBinQueries::purgeRecycleBinData(uniqueIds); !purged) {
                LogUtils::e(QStringLiteral("recycle purge not stored: ") + purged.error().message);
            } else if (self) {
                self->deleteDataFromList(uniqueIds);
            }
        } else {
            LogUtils::w(QStringLiteral("recycle purge not confirmed: ") + answer.summary());
        }
        if (self) {
            Q_EMIT self->settled();
        }
    });
}

void RecycleContentController::deleteDataFromList(const QStringList& ids) {
    if (ids.isEmpty()) {
        return;
    }
    const auto before = _notes.size();
    _notes.removeIf([&](const ContentBean& n) { return ids.contains(noteId(n)); });
    // Purged notes need not be among the shown ones, as the bin lists by the same cut-off it
    // purges by. When no row matched, the views are not told of a change.
    if (_notes.size() != before) {
        Q_EMIT notesChanged();
    }
}

QCoro::Task<> RecycleContentController::refreshMore() {
    // The body never suspends, so the flag only stops a call that comes back in from a
    // notesChanged handler while the rows are being loaded. It reads the local store again and
    // pulls no further page.
    if (_loading) {
        co_return;
    }
    _loading = true;
    initLocationData();
    _loading = false;
}

void RecycleContentController::contentOperation(const ContentBean& note, const QString& value) {
    // Checked once for all entries: each of them needs the server's consent before anything
    // changes locally.
    if (!online()) {
        ToastUtil::showWaringToast(QStringLiteral("网络异常，请检查网络"));
        return;
    }
    if (value == QLatin1String("deleteDB")) {
        // The task object is dropped at the end of the block and the coroutine runs on by itself;
        // its outcome arrives as a toast and the settled signal.
        QCoro::Task<> running = blockDel(note);
        Q_UNUSED(running);
    } else if (value == QLatin1String("resset")) {
        // Status 1 takes the note out of the bin's filter. If its archive flag is still 1 it
        // matches the archive list again.
        QCoro::Task<> running = noteOperation(note, 1);
        Q_UNUSED(running);
    } else if (value == QLatin1String("delete")) {
        QCoro::Task<> running = noteOperation(note, 2);
        Q_UNUSED(running);
    } else if (value == QLatin1String("cancelArchive") && _deps.cancelArchive) {
        // The request names the note by its unique id while the list is trimmed by noteId. The
        // latter is taken now because the note reference may no longer be valid when the answer
        // comes.
        const QString id = noteId(note);
        QPointer<RecycleContentController> self(this);
        _deps.cancelArchive({note.unique_id.value_or(QString())}, [self, id](bool ok) {
            if (!self) {
                return;
            }
            if (ok) {
                self->deleteDataFromList({id});
                ToastUtil::showWaringToast(QStringLiteral("取消归档成功"));
            } else {
                ToastUtil::showWaringToast(QStringLiteral("取消归档失败"));
            }
            Q_EMIT self->settled();
        });
    }
}

// The note is taken by value, since the row it came from may be reloaded or removed while the
// request runs.
QCoro::Task<> RecycleContentController::noteOperation(ContentBean note, int status) {
    QPointer<RecycleContentController> self(this);
    const QJsonObject body{{"unique_id", noteId(note)}, {"status", status}};
    auto sending = VlApiExt::request(endpoint(VLApi::updateStatus), QJsonValue(body), {}, {}, _deps.api);
    const APIResponse<> answer = co_await std::move(sending);
    bool stored = false;
    if (answer.status) {
        // The answer carries no time of the service's: a pull sent before it must not bring the
        // note back as it was.
        db::PullGuard::written({note.unique_id.value_or(QString())});
        // Only the status changes; the row's update time stays the one the server gave.
        const db::DbResult written = db::DBActionHelper::updateByFields(
            QStringLiteral("TABLE_NOTE_LIST"), db::RowMap{{"unique_id", note.unique_id.value_or(QString())}},
            db::RowMap{{"status", status}});
        stored = written.ok();
        if (!stored) {
            // The server took it; the row keeps its place until the next pull brings it.
            LogUtils::e(QStringLiteral("recycle status not stored: ") + written.error().message);
            ToastUtil::showWaringToast(kNotStoredMessage);
        } else {
            ToastUtil::showWaringToast(QStringLiteral("操作成功"));
        }
    } else {
        // A refusal leaves the row as it is.
        ToastUtil::showWaringToast(QStringLiteral("操作失败"));
    }
    // Everything since the answer works on the copied note and static helpers, so the change is
    // stored even when the page has closed. From here on members are used.
    if (!self) {
        co_return;
    }
    // The new status no longer fits this list's filter: a bin row goes from 2 to 1, an archive row
    // from 1 to 2. The row goes only after the store took the change, or a reload would bring it
    // back.
    if (stored) {
        deleteDataFromList({noteId(note)});
        if (_deps.refreshMainPage) {
            _deps.refreshMainPage();
        }
    }
    Q_EMIT settled();
}

QCoro::Task<> RecycleContentController::blockDel(ContentBean note) {
    QPointer<RecycleContentController> self(this);
    const QJsonObject body{{"unique_id", noteId(note)}, {"status", -1}};
    auto sending = VlApiExt::request(endpoint(VLApi::updateStatus), QJsonValue(body), {}, {}, _deps.api);
    const APIResponse<> answer = co_await std::move(sending);
    // A refusal ends here with the store and the list untouched; the toast needs no controller,
    // the signal does.
    if (!answer.status) {
        ToastUtil::showWaringToast(QStringLiteral("操作失败"));
        if (self) {
            Q_EMIT self->settled();
        }
        co_return;
    }
    // A pull sent before the delete must not bring the note back.
    db::PullGuard::written({note.unique_id.value_or(QString())});
    // The note and its attachment and tag rows go together.
    const db::DbResult purged =
        db::RecycleBinQueries::purgeRecycleBinData({note.unique_id.value_or(QString())});
    if (!purged) {
        LogUtils::e(QStringLiteral("recycle delete not stored: ") + purged.error().message);
        ToastUtil::showWaringToast(kNotStoredMessage);
    } else {
        ToastUtil::showWaringToast(QStringLiteral("操作成功"));
    }
    if (self) {
        // If the store kept the note, the row stays listed too, so the list and the store agree.
        if (purged) {
            deleteDataFromList({noteId(note)});
        }
        Q_EMIT settled();
    }
}

// Gives the first row with this audio id, or null. The pointer leads into _notes and is good only
// until that list is replaced or trimmed, so use it at once and never across a co_await.
ContentBean* RecycleContentController::shownByAudioId(const QString& audioId) {
    for (ContentBean& n : _notes) {
        if (audioIdOf(n) == audioId) {
            return &n;
        }
    }
    return nullptr;
}

void RecycleContentController::setRemaining(qint64 seconds) {
    _remaining = seconds;
    const QString text = DateFormatUtil::formatSeconds(seconds);
    // Progress reports that give the same text raise no signal: two calls with 65 seconds notify
    // once. The exact number is kept in _remaining either way.
    if (text != _remainingText) {
        _remainingText = text;
        Q_EMIT remainingTimeChanged();
    }
}

// Clears the marks only; the player is not touched, and _playing keeps its note so that later
// reports about it are still recognised.
void RecycleContentController::unmarkPlaying() {
    if (!_playing || !_playing->isPlay) {
        return;
    }
    _playing->isPlay = false;
    if (ContentBean* shown = shownByAudioId(audioIdOf(*_playing))) {
        shown->isPlay = false;
    }
    Q_EMIT rowChanged(_playing->unique_id.value_or(QString()));
}

QCoro::Task<> RecycleContentController::playVoice(ContentBean note, qint64 fallbackSeconds) {
    QPointer<RecycleContentController> self(this);
    if (!note.attachment || note.attachment->isEmpty() || !_deps.audio) {
        co_return;
    }
    const QString audioId = audioIdOf(note);
    if (_playing && audioIdOf(*_playing) != audioId) {
        unmarkPlaying();
    }
    // The player's own record decides between pause and play, not the row's flag. A paused or
    // unknown audio goes on to playWithMeta below.
    const std::optional<editor::AudioPlayInfo> record = _deps.audio->audioInfo(audioId);
    if (record && record->state == editor::AudioPlayState::playing) {
        _deps.audio->pause();
        if (ContentBean* shown = shownByAudioId(audioId)) {
            shown->isPlay = false;
        }
        if (_playing && audioIdOf(*_playing) == audioId) {
            _playing->isPlay = false;
        }
        Q_EMIT rowChanged(note.unique_id.value_or(QString()));
        co_return;
    }
    Media media = note.attachment->first();
    QString address;
    // These media bring their address in the meta data and are not signed; others have their
    // object key signed. If neither applies, the address stays empty and is passed on that way.
    if (media.isIframe.value_or(0) == 1 || media.type == QStringLiteral("3")) {
        address = media.metaInfo ? media.metaInfo->value(QStringLiteral("master_url")).toString() : QString();
    } else if (media.path && _deps.signUrl) {
        auto signing = _deps.signUrl(*media.path);
        address = co_await std::move(signing);
        // Signing suspends, and the list may have closed meanwhile; starting now would play sound
        // that no list is left to stop.
        if (!self || _closed) {
            co_return;
        }
    }
    // The marks are set before the player starts, so its first state report already finds this
    // note in _playing.
    note.isPlay = true;
    _playing = note;
    if (ContentBean* shown = shownByAudioId(audioId)) {
        shown->isPlay = true;
    }
    // The shown time and the player get the same length: with no duration and a fallback of 42,
    // both start at 42.
    setRemaining(media.duration.value_or(fallbackSeconds));
    media.duration = _remaining;
    _deps.audio->playWithMeta(audioId, note.type.value_or(QString()), media, address);
    Q_EMIT rowChanged(note.unique_id.value_or(QString()));
}

void RecycleContentController::onAudioStateChanged(const editor::AudioPlayInfo& info) {
    ContentBean* shown = shownByAudioId(info.audioId);
    const bool playing = info.state == editor::AudioPlayState::playing;
    if (playing) {
        if (_playing && audioIdOf(*_playing) != info.audioId) {
            unmarkPlaying();
        }
        // Takes over a listed note whose playback was started elsewhere through the shared player.
        if (shown) {
            _playing = *shown;
        }
    }
    // Reports about audio that belongs to no row here are ignored. A note that has left the list
    // while it played still counts through _playing.
    const bool target = shown || (_playing && audioIdOf(*_playing) == info.audioId);
    if (!target) {
        return;
    }
    const bool ours = _playing && audioIdOf(*_playing) == info.audioId;
    if (playing || info.state == editor::AudioPlayState::paused) {
        if (ours) {
            // With duration 90 and progress 30 this gives 60; progress 95 gives 0 instead of -5.
            // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
            setRemaining(
                std::clamp<qint64>(info.duration - info.progress, 0, std::max<qint64>(info.duration, 0)));
            _playing->isPlay = playing;
        }
        if (shown) {
            shown->isPlay = playing;
        }
    } else {
        if (shown) {
            shown->isPlay = false;
        }
        if (ours) {
            _playing->isPlay = false;
            setRemaining(0);
        }
    }
    // When shown is null, the target test above has already proved that _playing is set.
    Q_EMIT rowChanged(shown ? shown->unique_id.value_or(QString()) : _playing->unique_id.value_or(QString()));
}

}  // namespace vorlen
