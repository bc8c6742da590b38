/*
 * Applies the server's note pushes to the local store and tells listeners the result. Two kinds of
 * answers go straight to their requester; the rest pass through dispatchNote to a branch for their
 * event. Insert, update, content, status and attachment pushes share a path: read the stored note
 * and decide inside one transaction, write, then publish after the commit. Inside it, true means
 * handled, even with nothing written, and false means a write failed, which leads to notStored.
 * The optional named written tells the two kinds of true apart, so a skipped push is not
 * published.
 */
#include "sync/handlers/note_push_handler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/recycle_bin_queries.h"
#include "foundation/clock.h"
#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "models/batch_status_models.h"
#include "models/model_json.h"
#include "models/portrait_category_model.h"
#include "sync/handlers/note_store_writes.h"
#include "sync/handlers/note_sync_services.h"

namespace vorlen {

namespace {

QString user() {
    return db::DbCurrentUser::currentUserId();
}

// An empty result lets callers tell a missing number from 0 and choose their own fallback.
std::optional<qint64> intOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return json::wholeNumber(v);
}

// Gives the log just the id and the number of keys, which keeps the note's text out of it.
QString summary(const QJsonObject& payload) {
    return QStringLiteral("unique_id=%1 keys=%2")
        .arg(payload.value("unique_id").toString())
        .arg(payload.size());
}

// An unreadable payload and one without an id both give an empty result. The reason is logged
// here, so callers simply return.
std::optional<SyncInsertBlock> readBlock(const QJsonObject& payload) {
    auto block = SyncInsertBlock::fromJson(payload);
    if (!block.ok()) {
        LogUtils::e(QStringLiteral("同步笔记数据无法读取: ") + block.error().message());
        return std::nullopt;
    }
    if (block.value().unique_id.value_or(QString()).isEmpty()) {
        // Without its id a pushed note cannot be matched to a stored row.
        LogUtils::w(QStringLiteral("同步笔记数据缺少 unique_id，已丢弃"));
        return std::nullopt;
    }
    return block.value();
}

// The pushed tag links and file rows, written whether or not the note itself is stored.
bool writeBlockRows(const SyncInsertBlock& block, const QString& uid, const QString& user,
                    const QString& tagFailure) {
    // A failed tag write returns before the file rows are touched, and both callers pass the false
    // on so that the transaction fails as a whole. A missing list is handed on as an empty one.
    if (!note_writes::applyPushedTags(block.block_tags.value_or(QList<BlockTags>{}), uid, user)) {
        LogUtils::e(tagFailure + uid);
        return false;
    }
    return note_writes::syncFileRows(block.attachment.value_or(MediaList{}), uid, user);
}

// Pushed attachments merged into the stored list: 1 appended, 2 removed, others in place.
MediaList mergeAttachments(MediaList stored, const MediaList& pushed) {
    for (const Media& m : pushed) {
        const QString id = m.id.value_or(QString());
        if (m.action == 1) {
            Media copy = m;
            // The action told this merge what to do; the stored entry starts again with 0.
            copy.action = 0;
            stored.append(copy);
        } else if (m.action == 2) {
            stored.removeIf([&](const Media& s) { return s.id.value_or(QString()) == id; });
        } else {
            auto it = std::find_if(stored.begin(), stored.end(),
                                   [&](const Media& s) { return s.id.value_or(QString()) == id; });
            if (it != stored.end()) {
                *it = m;
            } else {
                // A changed attachment that is not in the stored list is added, so it still
                // arrives if the push that first brought it was missed.
                stored.append(m);
            }
        }
    }
    // A missing sort counts as 1 and equal values keep their order: entries with sorts 2, none, 1
    // come out as none, 1, 2.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Media& a, const Media& b) { return a.sort.value_or(1) < b.sort.value_or(1); });
    return stored;
}

// Empty both when there is no row and when the row cannot be read, so callers treat an unreadable
// note as one that is not stored.
std::optional<ContentBean> storedNote(const QString& uid) {
    const auto row = note_writes::storedRow(uid);
    return row ? note_writes::noteOf(*row) : std::nullopt;
}

}  // namespace

// Reached through keepStored from inside a transaction body, so the hook runs before the commit.
// The hook is optional and gets just the note's id.
void NotePushHandler::keepPendingEdit(const QString& event, const QString& uid) {
    LogUtils::i(QStringLiteral("同步推送跳过本地未上传的修改: event=%1 unique_id=%2").arg(event, uid));
    if (_pendingKept) {
        _pendingKept(uid);
    }
}

// Uses the same hook as a pending edit, since in both cases the push's change to the note is not
// in the store. It too is called from inside the transaction bodies.
void NotePushHandler::missingNote(const QString& event, const QString& uid) {
    LogUtils::i(QStringLiteral("同步推送的笔记不在本地: event=%1 unique_id=%2").arg(event, uid));
    if (_pendingKept) {
        _pendingKept(uid);
    }
}

void NotePushHandler::notStored(const QString& event, const QString& uid) {
    // The push is gone once handled; only a pull brings the change back (a full disk, a busy
    // store). The catch-up pulls again from the stored pull time, which this push never moved.
    LogUtils::w(QStringLiteral("同步推送未能写入，稍后重新拉取: event=%1 unique_id=%2").arg(event, uid));
    if (_pendingKept) {
        _pendingKept(uid);
    }
}

// Decides whether a push must leave the stored note alone; true means the caller is finished and
// reports success. With no stored note it gives false, leaving the caller to insert the note or
// report it missing. Pending edits are tested first, so an edit not yet sent reaches the hook even
// if the push is also out of date. A superseded push is just logged, as the stored copy is already
// the newer one.
bool NotePushHandler::keepStored(const QString& event, const QString& uid,
                                 const std::optional<ContentBean>& stored, qint64 pushedTime) {
    if (!stored) {
        return false;
    }
    if (note_writes::hasPendingLocalChange(*stored)) {
        keepPendingEdit(event, uid);
        return true;
    }
    if (note_writes::supersededBy(*stored, pushedTime)) {
        // Pushes and answers travel apart: this one is of a write the server has since replaced.
        LogUtils::i(
            QStringLiteral("同步推送早于本地已存的修改，已跳过: event=%1 unique_id=%2 push=%3 stored=%4")
                .arg(event, uid)
                .arg(pushedTime)
                .arg(stored->update_time.value_or(0)));
        return true;
    }
    return false;
}

NotePushHandler::NotePushHandler(WebSocketData& data, NoteSyncServices& services)
    : _data(data), _services(services) {
    // Both types travel inside a QVariant in the published data; registering them also lets Qt
    // carry them through queued signal connections.
    qRegisterMetaType<SyncNote>();
    qRegisterMetaType<ListenData>();
}

NotePushHandler::~NotePushHandler() = default;

void NotePushHandler::install(WebSocketData& data, const std::shared_ptr<NotePushHandler>& handler) {
    // One shared handler serves these events. A case added to dispatchNote needs its event listed
    // here as well, or this call will not route it to the handler.
    for (SyncEventType e :
         {SyncEventType::syncInsertBlock, SyncEventType::syncUpdateBlock, SyncEventType::syncUpdateContent,
          SyncEventType::syncUpdateStatus, SyncEventType::syncUpdateAttach, SyncEventType::syncUpdateUserInfo,
          SyncEventType::asrResult, SyncEventType::syncRelates, SyncEventType::sync_parse,
          SyncEventType::sync_stop_parse, SyncEventType::syncUserPortrait,
          SyncEventType::syncBatchAchiveBlock, SyncEventType::syncBatchDeleteBlock,
          SyncEventType::sync_update_vault_block, SyncEventType::sync_insert_vault_block,
          SyncEventType::sync_import_completed, SyncEventType::syncVideoParseInfo,
          SyncEventType::syncFileSummaryInfo}) {
        data.setHandler(e, handler);
    }
}

QCoro::Task<> NotePushHandler::handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                                      QString requestId) {
    const QJsonValue value = payload;
    const QString id = requestId;
    // Tested before the object check below, so the requester gets the value as it came, whatever
    // its JSON type.
    if (event == SyncEventType::asrResult || event == SyncEventType::syncRelates) {
        // Answers that one requester waits for: handed to it by request id, never turned into
        // a bus event (the id is the server's text).
        _data.deliverRequestResult(id, event, value);
        co_return;
    }
    // The remaining events are read by key, so a payload that is not an object is dropped.
    if (!value.isObject()) {
        co_return;
    }
    co_await dispatchNote(event, value.toObject(), pushTime);
}

QCoro::Task<> NotePushHandler::dispatchNote(SyncEventType event, const QJsonObject& payloadArg,
                                            qint64 pushTime) {
    // Copied because the sync_parse and syncUpdateAttach branches can suspend, and the referenced
    // object need not live until they resume. The other branches run to their end without a wait.
    const QJsonObject payload = payloadArg;
    switch (event) {
        case SyncEventType::syncInsertBlock:
            insertBlock(payload, pushTime);
            break;
        case SyncEventType::syncUpdateBlock:
            updateBlock(payload, pushTime);
            break;
        case SyncEventType::syncUpdateContent:
            updateContent(payload, pushTime);
            break;
        case SyncEventType::syncUpdateStatus:
            updateStatus(payload, pushTime);
            break;
        case SyncEventType::syncUpdateAttach:
            co_await updateAttach(payload);
            break;
        case SyncEventType::syncUpdateUserInfo:
            updateUserInfo(payload);
            break;
        case SyncEventType::sync_parse: {
            const auto note = co_await _services.syncParse(payload, pushTime);
            // An empty result means there is no note to show, so nothing is published.
            if (note) {
                publishNote(*note, std::nullopt);
            }
            break;
        }
        case SyncEventType::sync_stop_parse:
            stopParse(payload);
            break;
        case SyncEventType::syncUserPortrait:
            userPortrait(payload);
            break;
        case SyncEventType::syncBatchAchiveBlock:
            batchArchive(payload, pushTime);
            break;
        case SyncEventType::syncBatchDeleteBlock:
            batchDelete(payload);
            break;
        case SyncEventType::sync_update_vault_block:
        case SyncEventType::sync_insert_vault_block:
            // Safety-box pushes only notify the open safety-box page; nothing is stored.
            _services.safetyBoxSyncEvent(payload);
            break;
        case SyncEventType::sync_import_completed:
            importCompleted();
            break;
        case SyncEventType::syncVideoParseInfo:
            LogUtils::i(QStringLiteral("音视频解析信息：") + payload.value("block_id").toString());
            _services.syncVideoParseInfo(payload);
            break;
        case SyncEventType::syncFileSummaryInfo:
            fileSummary(payload);
            break;
        default:
            break;
    }
}

void NotePushHandler::publishNote(const ContentBean& note, const std::optional<QJsonObject>& payload) {
    // The note is wrapped in SyncNote so that listeners can take it out of the QVariant by type.
    // The raw push goes along where the caller passes it.
    _data.publish(SocketListenData{SocketDataType::note, QVariant::fromValue(SyncNote{note}), payload});
}

void NotePushHandler::insertBlock(const QJsonObject& payload, qint64 pushTime) {
    LogUtils::i(QStringLiteral("同步插入数据：") + summary(payload));
    const auto block = readBlock(payload);
    if (!block) {
        return;
    }
    const QString uid = block->unique_id.value_or(QString());
    const QString owner = user();
    std::optional<ContentBean> written;
    // The insert keeps the payload's times for a stored note: its own update time is the push's.
    const auto payloadTime = intOf(payload, "update_time");
    // Whether the push is out of date is judged by the payload's own update time, brought to
    // seconds. A payload without one falls back to the time of the push.
    const qint64 pushedTime = payloadTime ? model_json::toSeconds(*payloadTime) : pushTime;
    const bool committed = note_writes::inOneTransaction(QStringLiteral("sync_insert_block"), uid, [&] {
        const auto stored = storedNote(uid);
        // A kept note ends with true: having nothing to write is not a failure, and false would
        // set off notStored.
        if (keepStored(QStringLiteral("sync_insert_block"), uid, stored, pushedTime)) {
            return true;
        }
        if (!writeBlockRows(*block, uid, owner, QStringLiteral("setASyncInsertTagTableList error:  "))) {
            return false;
        }
        // A missing quotes field leaves the stored quotes alone; one that is present goes to
        // replaceQuotes even as an empty list.
        if (block->quotes && !note_writes::replaceQuotes(*block->quotes, uid, owner)) {
            return false;
        }
        auto pushed = note_writes::noteOf(payload);
        if (!pushed) {
            return true;  // the rows stand; a note that cannot be read is not stored
        }
        ContentBean note = *pushed;
        // The owner is the current user, whatever the payload says, and matches the value used for
        // the tag, file and quote rows above.
        note.userId = owner;
        // A new note takes the push time as its update time and, if the payload has no
        // create_time, as its creation time too. A note already stored keeps the later of its own
        // time and the payload's, so its time is not set back.
        if (!stored) {
            note.isTranslationText = note_writes::isTransTextStatus(note);
            note.create_time = intOf(payload, "create_time").value_or(pushTime);
            note.update_time = pushTime;
            note.attr = block->attr;
        } else {
            note.update_time =
                note_writes::laterUpdateTime(stored->update_time, note.update_time.value_or(0));
        }
        // The second argument tells writeNote that the row is new. The methods that start from a
        // stored note pass false.
        if (!note_writes::writeNote(note, !stored)) {
            return false;
        }
        written = note;
        return true;
    });
    if (!committed) {
        notStored(QStringLiteral("sync_insert_block"), uid);
    }
    // Published after the commit, so a listener that reads the store finds the note there. The
    // note is empty here when the push was kept off or could not be read as a note.
    if (committed && written) {
        publishNote(*written, payload);
    }
}

void NotePushHandler::updateBlock(const QJsonObject& payload, qint64 pushTime) {
    const auto block = readBlock(payload);
    if (!block) {
        return;
    }
    const QString uid = block->unique_id.value_or(QString());
    const QString owner = user();
    std::optional<ContentBean> written;
    bool pinChanged = false;
    const bool committed = note_writes::inOneTransaction(QStringLiteral("sync_update_block"), uid, [&] {
        const auto stored = storedNote(uid);
        if (keepStored(QStringLiteral("sync_update_block"), uid, stored, pushTime)) {
            return true;
        }
        if (!writeBlockRows(*block, uid, owner, QStringLiteral("setASyncInsterTagTableList error:  "))) {
            return false;
        }
        // Returning true lets the tag and file rows written above stand, while the hook learns
        // that the note itself is missing.
        if (!stored) {
            missingNote(QStringLiteral("sync_update_block"), uid);
            return true;
        }
        // Work starts from the stored note and replaces fields one by one, so whatever this method
        // does not set survives the push.
        ContentBean note = *stored;
        note.type = block->type;
        note.isTranslationText = note_writes::isTransTextStatus(note);
        note.numberOfWords = block->number_of_words;
        note.update_time = note_writes::laterUpdateTime(stored->update_time, pushTime);
        // The type is already the pushed one, so a note that has just become a video gets its
        // thumbnail too. The path goes on the first attachment, which is why the list must not be
        // empty.
        if (note.type == QLatin1String("video") || note.type == QLatin1String("textAndVideo")) {
            const QString thumb = _services.getVideoThumbnail(uid);
            if (!thumb.isEmpty() && note.attachment && !note.attachment->isEmpty()) {
                (*note.attachment)[0].locationThumbPath = thumb;
            }
        }
        if (block->attachment) {
            note.attachment = mergeAttachments(note.attachment.value_or(MediaList{}), *block->attachment);
        }
        if (block->quotes && !note_writes::replaceQuotes(*block->quotes, uid, owner)) {
            return false;
        }
        if (block->content) {
            auto content = contentListFromJson(*block->content);
            // Content that cannot be read leaves the stored content in place, and the rest of the
            // push still applies.
            if (content.ok()) {
                note.content = content.value();
            }
        }
        // Compared before assigning, because pinChanged decides below what is published.
        if (block->is_top && *block->is_top != note.isTop) {
            note.isTop = *block->is_top;
            pinChanged = true;
        }
        // The push is the server's whole note: an edit sent with a recycle-bin move (a tag deleted
        // with its notes while offline) carries its status, which no status push repeats.
        if (const auto status = intOf(payload, "status"); status && (*status == 1 || *status == 2)) {
            // Other values, 0 included, do not change the stored status here.
            note.status = *status;
        }
        if (!note_writes::writeNote(note, false)) {
            return false;
        }
        written = note;
        return true;
    });
    if (!committed) {
        notStored(QStringLiteral("sync_update_block"), uid);
    }
    // Besides a failed write, this covers a push kept off by keepStored and a note that is not
    // stored.
    if (!committed || !written) {
        return;
    }
    // A pin concerns the note's place among the others, so a change is announced as upPageList in
    // place of the single note.
    if (pinChanged) {
        _data.publish(
            SocketListenData{SocketDataType::note, QVariant::fromValue(ListenData::upPageList), payload});
    } else {
        publishNote(*written, payload);
    }
}

void NotePushHandler::updateContent(const QJsonObject& payload, qint64 pushTime) {
    const QString uid = payload.value("unique_id").toString();
    if (uid.isEmpty()) {
        // Without its id the push would touch the links and quotes of no note at all.
        LogUtils::w(QStringLiteral("同步笔记内容缺少 unique_id，已丢弃"));
        return;
    }
    QList<BlockTags> tags;
    // Tags that cannot be read are passed over one by one, so a single bad entry does not cost the
    // note its other tags.
    for (const QJsonValue& v : payload.value("block_tags").toArray()) {
        auto t = BlockTags::fromJson(v.toObject());
        if (t.ok()) {
            tags.append(t.value());
        }
    }
    QList<QJsonObject> quotes;
    for (const QJsonValue& q : payload.value("quotes").toArray()) {
        quotes.append(q.toObject());
    }
    const QString owner = user();
    std::optional<ContentBean> written;
    const bool committed = note_writes::inOneTransaction(QStringLiteral("sync_update_content"), uid, [&] {
        // Both forms are kept: the parsed note serves the checks and gives the stored time, while
        // the raw row takes the new content below.
        const auto storedJson = note_writes::storedRow(uid);
        const auto stored = storedJson ? note_writes::noteOf(*storedJson) : std::nullopt;
        if (keepStored(QStringLiteral("sync_update_content"), uid, stored, pushTime)) {
            return true;
        }
        if (!note_writes::applyPushedTags(tags, uid, owner)) {
            LogUtils::e(QStringLiteral(" error:  ") + uid);
            return false;
        }
        // An empty or missing array leaves the stored quotes as they are. In updateBlock an empty
        // list that is present still goes to replaceQuotes.
        if (!quotes.isEmpty() && !note_writes::replaceQuotes(quotes, uid, owner)) {
            return false;
        }
        // A row that exists but cannot be read counts as missing too. The tags and quotes are
        // already written by now, and returning true lets them stand.
        if (!storedJson || !stored) {
            missingNote(QStringLiteral("sync_update_content"), uid);
            return true;
        }
        // A payload without a type counts as type 1. If the key is there but holds null or
        // something that is not a number, the result is empty: the note is left unwritten while
        // the tag and quote changes stand.
        const auto type = payload.contains("type") ? intOf(payload, "type") : std::optional<qint64>(1);
        if (!type) {
            return true;
        }
        QJsonObject row = *storedJson;
        const QJsonValue content = payload.value("content");
        // The row carries content as text, so a pushed array is turned into compact JSON before
        // noteOf reads the row: an array holding 1 and 2 goes in as the string "[1,2]". A pushed
        // string goes in unchanged.
        row.insert("content",
                   content.isArray() ? QString::fromUtf8(json::compact(content.toArray())) : content);
        auto loaded = note_writes::noteOf(row);
        if (!loaded) {
            return true;
        }
        ContentBean note = *loaded;
        note.type = note_writes::blockTypeName(*type);
        note.isTranslationText = note_writes::isTransTextStatus(note);
        note.update_time = note_writes::laterUpdateTime(stored->update_time, pushTime);
        if (!note_writes::writeNote(note, false)) {
            return false;
        }
        written = note;
        return true;
    });
    if (!committed) {
        notStored(QStringLiteral("sync_update_content"), uid);
    }
    if (committed && written) {
        publishNote(*written, payload);
    }
}

void NotePushHandler::updateStatus(const QJsonObject& payload, qint64 pushTime) {
    const QString uid = payload.value("unique_id").toString();
    const auto status = intOf(payload, "status");
    // Without a numeric status there is nothing to apply.
    if (uid.isEmpty() || !status) {
        return;
    }
    std::optional<ContentBean> written;
    const bool committed = note_writes::inOneTransaction(QStringLiteral("sync_update_status"), uid, [&] {
        const auto stored = storedNote(uid);
        if (!stored) {
            missingNote(QStringLiteral("sync_update_status"), uid);
            return true;
        }
        // Notes marked as vault, and pushes older than the stored copy, end here without a write
        // and without a call to the hook.
        if (stored->isVault.value_or(0) == 1 || note_writes::supersededBy(*stored, pushTime)) {
            return true;
        }
        ContentBean note = *stored;
        note.status = *status;
        note.update_time = note_writes::laterUpdateTime(stored->update_time, pushTime);
        if (!note_writes::writeNote(note, false)) {
            return false;
        }
        written = note;
        return true;
    });
    if (!committed) {
        notStored(QStringLiteral("sync_update_status"), uid);
    }
    // Status -1 is stored like the others but not announced to listeners.
    if (committed && written && *status != -1) {
        publishNote(*written, std::nullopt);
    }
}

QCoro::Task<> NotePushHandler::updateAttach(const QJsonObject& payloadArg) {
    // Copied because the waits for signed URLs below can outlast the caller's object.
    const QJsonObject payload = payloadArg;
    const QString uid = payload.value("unique_id").toString();
    // This early exit spares the URL requests for a note that is not here. The row is not kept:
    // the note is read again inside the transaction.
    if (uid.isEmpty() || !note_writes::storedRow(uid)) {
        co_return;
    }
    // The signed URLs first: nothing is read for writing before the waits, so an edit made
    // meanwhile is not overwritten by an older copy.
    struct Entry {
        QJsonObject json;
        QString fileId;
        qint64 action = 0;
        QString url;
    };
    QList<Entry> entries;
    // The pointer turns null when _context is destroyed, which is how the loop learns after a wait
    // that the handler is gone.
    QPointer<QObject> alive(&_context);
    for (const QJsonValue& v : payload.value("attachment").toArray()) {
        Entry e{v.toObject(), {}, 0, {}};
        e.fileId = e.json.value("file_id").toString();
        e.action = intOf(e.json, "action").value_or(0);
        // An added file needs a URL, while removals and other entries go on without a wait.
        if (e.action == 1) {
            const std::optional<QString> url = co_await _services.signedUrl(e.json.value("path").toString());
            // This check must come before a member is touched after the wait. Leaving here drops
            // the push with nothing written.
            if (!alive) {
                co_return;
            }
            // A file whose URL cannot be got is still added, with an empty URL, so that its entry
            // is not lost.
            e.url = url.value_or(QString());
        }
        entries.append(e);
    }
    auto& m = db::DBManager::instance();
    const QString owner = user();
    std::optional<ContentBean> written;
    const bool committed = note_writes::inOneTransaction(QStringLiteral("sync_update_attach"), uid, [&] {
        const auto stored = storedNote(uid);
        // The note may have been removed while the URLs were awaited. Nothing is written or
        // published then.
        if (!stored) {
            return true;
        }
        // No push time reaches this method, so the note keeps its stored update_time.
        ContentBean note = *stored;
        bool changed = false;
        for (const Entry& e : entries) {
            const auto sameFile = [&](const Media& a) { return a.id.value_or(QString()) == e.fileId; };
            if (e.action == 1) {
                Media media;
                media.id = e.fileId;
                media.action = 1;
                media.name = e.json.value("name").toString();
                media.size = intOf(e.json, "size").value_or(0);
                media.path = e.json.value("path").toString();
                media.duration = intOf(e.json, "duration").value_or(0);
                media.isTranslationText = 0;
                media.url = e.url;
                if (!note.attachment) {
                    note.attachment = MediaList{};
                }
                // A repeated push of the same file replaces its entry and keeps one file row.
                note.attachment->removeIf(sameFile);
                note.attachment->append(media);
                // The delete matches file, note and user together, so the same file attached to
                // another note keeps its own row. If the delete fails, the insert is not tried and
                // the transaction fails before the note is written.
                if (!m.deleteRows(QStringLiteral("TABLE_NOTE_FILE"),
                                  {{"file_id", e.fileId}, {"unique_id", uid}, {"userId", owner}}) ||
                    !m.insert(QStringLiteral("TABLE_NOTE_FILE"), {{"file_id", e.fileId},
                                                                  {"size", media.size.value_or(0)},
                                                                  {"unique_id", uid},
                                                                  {"userId", owner}})) {
                    return false;
                }
                changed = true;
            } else if (e.action == 2) {
                if (note.attachment) {
                    note.attachment->removeIf(sameFile);
                }
                // Runs even when the note lists no attachments, so a file row left behind is
                // cleared too.
                if (!m.deleteRows(QStringLiteral("TABLE_NOTE_FILE"),
                                  {{"file_id", e.fileId}, {"unique_id", uid}, {"userId", owner}})) {
                    return false;
                }
                changed = true;
            }
        }
        // With no entry of action 1 or 2 there is nothing to store, yet the note is still
        // published so that listeners can refresh.
        if (!changed) {
            written = note;
            return true;
        }
        if (!note_writes::writeNote(note, false)) {
            return false;
        }
        written = note;
        return true;
    });
    if (!committed) {
        notStored(QStringLiteral("sync_update_attach"), uid);
    }
    if (committed && written) {
        publishNote(*written, std::nullopt);
    }
}

void NotePushHandler::updateUserInfo(const QJsonObject& payload) {
    const QJsonValue avatar = payload.value("avatar");
    const QJsonValue name = payload.value("name");
    // A field that is not a string is passed as nullopt and not as empty text, which keeps "not
    // sent" apart from "set to empty". The bus event follows a successful save only.
    const bool saved =
        _services.updateUserInfo(avatar.isString() ? std::optional<QString>(avatar.toString()) : std::nullopt,
                                 name.isString() ? std::optional<QString>(name.toString()) : std::nullopt);
    if (saved) {
        emitEvent(bus::updataUserInfo);
    }
}

// Records the stop as status -1 on the stored note. If the note is missing, cannot be read or
// cannot be written, nothing is published.
void NotePushHandler::stopParse(const QJsonObject& payload) {
    const auto stored = note_writes::storedRow(payload.value("unique_id").toString());
    if (!stored) {
        return;
    }
    auto note = note_writes::noteOf(*stored);
    if (!note) {
        return;
    }
    note->share_parse_task_status = -1;
    if (note_writes::writeNote(*note, false)) {
        publishNote(*note, std::nullopt);
    }
}

void NotePushHandler::userPortrait(const QJsonObject& payload) {
    auto model = UserPortraitWSModel::fromJson(payload);
    // A missing isShowPortrait counts as false. Nothing is stored here: the portrait reaches
    // listeners through the published data alone.
    if (model.ok() && model.value().isShowPortrait.value_or(false)) {
        _data.publish(
            SocketListenData{SocketDataType::userPortrait, QVariant(model.value().toJson()), std::nullopt});
    }
}

void NotePushHandler::batchArchive(const QJsonObject& payload, qint64 pushTime) {
    auto batch = BatchBlockStatus::fromJson(payload);
    if (!batch.ok()) {
        return;
    }
    const auto& b = batch.value();
    using Col = db::RecycleBinQueries::StatusColumn;
    // The tests run in order and at most one branch is taken, so a batch with status 2 and
    // is_archive 1 changes the Status column and leaves IsArchive alone. With another status,
    // is_archive decides.
    if (b.status == 2) {
        db::RecycleBinQueries::updateStatusBatch(b.unique_ids, Col::Status, 2, pushTime);
        _services.batchSelectUpdate(b.unique_ids, true);
    } else if (b.is_archive == 1) {
        db::RecycleBinQueries::updateStatusBatch(b.unique_ids, Col::IsArchive, 1, pushTime);
        _services.batchSelectUpdate(b.unique_ids, true);
    } else if (b.is_archive == 0) {
        db::RecycleBinQueries::updateStatusBatch(b.unique_ids, Col::IsArchive, 0, pushTime);
        _services.batchSelectUpdate(b.unique_ids, false);
    }
}

void NotePushHandler::batchDelete(const QJsonObject& payload) {
    auto batch = BatchDeleteStatus::fromJson(payload);
    if (!batch.ok()) {
        return;
    }
    const QStringList& ids = batch.value().unique_ids;
    // The rows are removed by one call for the whole list. A failure goes to notStored, because
    // the push itself will not come again.
    if (const db::DbResult removed = db::RecycleBinQueries::deleteNoteListByIds(ids); !removed) {
        LogUtils::e(QStringLiteral("同步批量删除未能写入: ") + removed.error().message);
        notStored(QStringLiteral("sync_batch_delete_block"), ids.join(QLatin1Char(',')));
    }
}

void NotePushHandler::importCompleted() {
    LogUtils::i(QStringLiteral("同步导入完成"));
    // The context ties the delayed call to the handler, which the lambda uses through this. The
    // bus event is sent only if the reload reports success, so listeners do not react to data that
    // was not loaded.
    Clock::instance().schedule(kImportReloadMs, &_context, [this] {
        if (_services.reloadAppData()) {
            emitEvent(bus::folderInitComplete);
        }
    });
}

void NotePushHandler::fileSummary(const QJsonObject& payload) {
    const QString uid = payload.value("unique_id").toString();
    const auto status = intOf(payload, "file_summary_status");
    LogUtils::i(QStringLiteral("文件总结状态同步：") + uid);
    // A status of 0 passes, since intOf gives an empty value just for a missing or unreadable one.
    if (uid.isEmpty() || !status) {
        LogUtils::w(QStringLiteral("文件总结状态同步：缺少笔记或状态"));
        return;
    }
    const auto stored = note_writes::storedRow(uid);
    if (!stored) {
        LogUtils::w(QStringLiteral("文件总结状态同步：未找到笔记 ") + uid);
        return;
    }
    // The fields are set in the raw row and then read by noteOf, so they go through the same
    // reading as stored ones. dispatchNote hands over no push time here, so the device's clock
    // gives the update time.
    QJsonObject row = *stored;
    row.insert("file_summary_status", *status);
    row.insert("update_time", QDateTime::currentSecsSinceEpoch());
    auto note = note_writes::noteOf(row);
    if (!note) {
        LogUtils::e(QStringLiteral("处理文件总结状态同步失败: ") + uid);
        return;
    }
    // The note is published only after the write has succeeded, so listeners are not shown a
    // status the store does not hold.
    if (!note_writes::writeNote(*note, false)) {
        return;
    }
    publishNote(*note, std::nullopt);
    LogUtils::i(QStringLiteral("文件总结状态同步完成：noteId=%1, status=%2").arg(uid).arg(*status));
}

}  // namespace vorlen
