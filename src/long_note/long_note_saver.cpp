/*
 * Saves a long note on the device first and posts it to the server afterwards. Creating and
 * updating both build the note from the editor's operations, seal it if it is a vault note, store
 * its row as waiting, write the dependent rows and refresh the list before a post is started. The
 * post runs as its own coroutine, which nobody awaits; its outcome goes back into the row through
 * settle and out through the sent signal. A claim on the note's id covers the storing and is
 * released before the post, which takes its own.
 */
#include "long_note/long_note_saver.h"

#include <QJsonDocument>
#include <QPointer>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "foundation/clock.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/upload_block.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"

namespace vorlen::long_note {

using notes::new_note_rows::distinctTagNames;

namespace {

const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");
const QString kLinkTable = QStringLiteral("TABLE_BLOCK_TAG");
const QString kLongNote = QStringLiteral("longNote");

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

QString jsonText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A media without an action counts as 0, still uploading, and a single one holds back the whole
// post. An empty list waits for nothing.
bool waitsForUpload(const MediaList& medias) {
    return std::any_of(medias.cbegin(), medias.cend(),
                       [](const Media& m) { return m.action.value_or(0) == 0; });
}

// With changedOnly only the actions 1 (added) and 2 (removed) pass, so media with actions 1, 2 and
// 3 give two entries. Without it every media is listed and stamped with the current time as its
// create_time.
QJsonArray attachmentEntries(const MediaList& medias, bool changedOnly) {
    QJsonArray entries;
    for (const Media& m : medias) {
        const qint64 action = m.action.value_or(0);
        if (changedOnly && action != 1 && action != 2) {
            continue;
        }
        UpdateMedia entry = ModelCreator::CreateUpMedia(m);
        if (!changedOnly) {
            entry.create_time = nowSeconds();
        }
        entries.append(entry.toJson());
    }
    return entries;
}

// The note's content and (changed) attachments under one fresh nonce.
std::optional<NoteSecretFields> seal(const QJsonArray& content, const QJsonArray& attachments,
                                     const QByteArray& key) {
    NoteSecretInput input;
    input.contentJson = jsonText(content);
    // An empty list is handed over as a null string, not as the text "[]".
    input.attachmentsJson = attachments.isEmpty() ? QString() : jsonText(attachments);
    return CryptoUtil::encryptNoteSync(input, key);
}

// New and edited notes both go in through this insert. A failure is only logged here; the callers
// show the toast and stop before any dependent row is written.
bool storeRow(const ContentBean& note) {
    ContentBean copy = note;
    const db::DbResult r =
        db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(copy.toDBJson()));
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("长笔记写入失败: ") + note.unique_id.value_or(QString()) +
                    QStringLiteral(" ") + r.error().message);
    }
    return r.ok();
}

// Code -1, a transient answer or a lost connection keeps the note waiting for the offline re-send.
// Only another refusal received while online marks it as failed.
UploadStatusType failedState(int code, bool online) {
    return (code == -1 || db::isTransientAnswer(code) || !online) ? UploadStatusType::notUpload
                                                                  : UploadStatusType::uploadFail;
}

}  // namespace

LongNoteSaver::LongNoteSaver(LongNoteSaverDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// A supplied function has the last word: if it returns no key, the held key is not tried. Without
// a key, createNote and updateNote refuse a vault note before anything is stored.
std::optional<QByteArray> LongNoteSaver::vaultKey() const {
    return _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
}

bool LongNoteSaver::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

// Media gone from the text stay in the list with action 2, so that the removal can be posted. With
// current a, b and previous b, c the result is a, b, c: b as it is in current, c marked 2.
MediaList LongNoteSaver::mergeMedias(const MediaList& current, const MediaList& previous) {
    MediaList merged = current;
    for (const Media& old : previous) {
        const bool kept =
            std::any_of(current.cbegin(), current.cend(), [&](const Media& m) { return m.id == old.id; });
        if (!kept) {
            Media removed = old;
            removed.action = 2;
            merged.append(removed);
        }
    }
    return merged;
}

// A vault note goes to the safety box alone and never reaches the main page. On the main page a
// replace passes only the id and relies on the stored row, so the row has to be written before
// this is called; a new note is passed whole.
void LongNoteSaver::showNote(const ContentBean& note, bool replace) {
    if (note.isVault.value_or(0) == 1) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(note, replace);
        }
        return;
    }
    notes::ContentController* page = _deps.mainVM ? _deps.mainVM() : nullptr;
    if (!page) {
        return;
    }
    if (replace) {
        page->updateItemsFromDB({note.unique_id.value_or(QString())});
    } else {
        page->insertCreatedNoteIfVisible(note);
        page->rechPageTag();
    }
    page->hostUpdate();
}

// Returns true once the note is stored, even if it was not posted; the server's answer arrives
// later through sent. False means that no row was stored, and the user's text exists only in the
// editor and its draft.
QCoro::Task<bool> LongNoteSaver::createNote(QJsonArray ops, MediaList medias, bool isSafetyBox,
                                            std::optional<qint64> createTime) {
    const std::optional<QByteArray> key = isSafetyBox ? vaultKey() : std::nullopt;
    if (isSafetyBox && !key) {
        ToastUtil::showWaringToast(kVaultFailed);
        co_return false;
    }
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(ops, Cons::patterns(), createTime, kLongNote);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("长笔记创建失败: ") + built.error().message());
        co_return false;
    }
    ContentBean note = std::move(built).value();
    const QString uid = note.unique_id.value_or(QString());
    const QString user = db::DbCurrentUser::currentUserId();
    // The add status marks a note the server has not accepted yet. It stays through later edits
    // and failed updates until a post succeeds and sets unthing.
    note.noteStatus = BlockActiveType::add;
    note.attachment = medias;
    // Stored as waiting: the offline re-send posts it should this window's post never end.
    note.isUploadSuccess = UploadStatusType::notUpload;
    if (isSafetyBox) {
        const QJsonArray content = note.toJson().value(QStringLiteral("content")).toArray();
        const std::optional<NoteSecretFields> sealed = seal(content, attachmentEntries(medias, false), *key);
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultFailed);
            co_return false;
        }
        note.isVault = 1;
        note.secretContent = sealed->secretContent;
        // Without media the field stays unset, which makes sendNewNote leave "secret_attachment"
        // out of the body.
        note.secretAttachment = medias.isEmpty() ? std::nullopt : sealed->secretAttachment;
        note.nonce = sealed->nonce;
        // Tag names and quote titles are plain text: a vault note keeps none of them.
        note.tags = std::nullopt;
        note.quotes.clear();
    } else if (notes::ContentController* page = _deps.mainVM ? _deps.mainVM() : nullptr) {
        // The new note takes on the filter active on the main page, so that it belongs to the list
        // being shown. If both filters apply, only is_todo is set.
        if (page->shouldFilterTodo()) {
            note.is_todo = 1;
        } else if (page->shouldFilterCollect()) {
            note.is_collect = 1;
        }
    }
    // Taken before the row is stored as waiting, and held until its file, tag and quote rows are
    // written too.
    db::OfflineSendClaim claim(uid);
    if (!storeRow(note)) {
        ToastUtil::showErrorToast(kStoreFailed);
        co_return false;
    }
    notes::new_note_rows::writeFileRows(uid, medias);
    if (!isSafetyBox) {
        const QStringList tags = distinctTagNames(note);
        notes::new_note_rows::writeTagLinks(tags, uid, user, int(BlockActiveType::add));
        notes::new_note_rows::writeUserTags(tags, user, int(BlockActiveType::add));
        notes::new_note_rows::storeQuotes(uid, note.quotes);
    }
    showNote(note, false);
    // The note is already stored and shown, so waiting for uploads counts as a successful save;
    // the row stays notUpload and is not posted from here. The same goes for being offline below.
    if (waitsForUpload(medias)) {
        ToastUtil::showWaringToast(kWaitsForUploads);
        co_return true;
    }
    if (!online()) {
        co_return true;
    }
    // sendNewNote claims the same id and gives up silently if it does not get it, so this claim
    // has to go first.
    claim.release();
    sendNewNote(note);
    co_return true;
}

// The note is taken by value because the coroutine outlives its caller. The body is built from
// that copy, and the same copy then receives the outcome and is written back.
QCoro::Task<> LongNoteSaver::sendNewNote(ContentBean note) {
    QPointer<LongNoteSaver> self(this);
    const QString uid = note.unique_id.value_or(QString());
    const db::OfflineSendClaim claim(uid);
    if (!claim.held()) {
        co_return;
    }
    const bool vault = note.isVault.value_or(0) == 1;
    // Remembered before the answer's time overwrites update_time; settle needs the time the row
    // was stored with to recognise it.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    UploadBlock block = UploadBlock::fromNote(note);
    block.type = UICons::getBlockTypeInt(kLongNote);
    block.status = 1;
    block.create_time = note.create_time.value_or(nowSeconds());
    block.is_collect = note.is_collect.value_or(0);
    block.is_todo = note.is_todo.value_or(0);
    // Only a positive folder id is sent; 0 or an absent one means no folder.
    block.folder_id = note.folderId.value_or(0) > 0 ? note.folderId : std::nullopt;
    block.book_id = std::nullopt;
    block.quotes = std::nullopt;
    QJsonObject body;
    if (vault) {
        // A vault note's readable parts must not reach the server: only the nonce and the sealed
        // texts go out. In the body "content" and "block_tags" disappear altogether, while
        // "attachment" stays as an explicit null.
        block.content = std::nullopt;
        block.attachment = std::nullopt;
        block.block_tags = std::nullopt;
        block.is_vault = 1;
        block.nonce = note.nonce;
        block.secret_content = note.secretContent;
        block.secret_attachment = note.secretAttachment;
        body = block.toJson();
        body.insert(QStringLiteral("attachment"), QJsonValue::Null);
        body.remove(QStringLiteral("content"));
        body.remove(QStringLiteral("block_tags"));
        if (!note.secretAttachment) {
            body.remove(QStringLiteral("secret_attachment"));
        }
    } else {
        block.is_vault = std::nullopt;
        block.nonce = std::nullopt;
        block.secret_content = std::nullopt;
        block.secret_attachment = std::nullopt;
        block.content = note.toJson().value(QStringLiteral("content")).toArray();
        QList<QJsonObject> attachments;
        // The server does not know this note yet, so every attachment is listed, not only the
        // changed ones.
        for (const QJsonValue& e : attachmentEntries(note.attachment.value_or(MediaList{}), false)) {
            attachments.append(e.toObject());
        }
        block.attachment = attachments;
        QList<QJsonObject> tagEntries;
        for (const QString& name : distinctTagNames(note)) {
            tagEntries.append(QJsonObject{
                {"unique_id", uid}, {"name", name}, {"action", 1}, {"create_time", nowSeconds()}});
        }
        block.block_tags = tagEntries.isEmpty() ? std::nullopt : std::optional(tagEntries);
        body = block.toJson();
    }
    body.insert(QStringLiteral("update_time"), note.update_time.value_or(nowSeconds()));
    const Endpoint target = endpoint(vault ? VLApi::newSafetyBoxNote : VLApi::newNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    // The saver may be destroyed while the request runs, and no member may be touched then. The
    // row simply stays as it was stored, waiting for the offline re-send.
    if (!self) {
        co_return;
    }
    note.update_time =
        db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime).value_or(nowSeconds());
    if (answer.status) {
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        note.noteStatus = BlockActiveType::unthing;
        db::OfflineData::settleAttachments(uid, note.attachment.value_or(MediaList{}));
        if (!vault) {
            const QStringList tags = distinctTagNames(note);
            // createNote stored these links with the add status; now that the server has them they
            // are written again as settled.
            notes::new_note_rows::writeTagLinks(tags, uid, db::DbCurrentUser::currentUserId(),
                                                int(BlockActiveType::unthing));
        }
    } else {
        LogUtils::w(QStringLiteral("长笔记发送失败: %1 code %2").arg(uid).arg(answer.code));
        // The connection is checked again after the answer, so a network lost during the post
        // leaves the note waiting instead of failed.
        note.isUploadSuccess = failedState(answer.code, online());
    }
    settle(note, sentUpdateTime, true);
    Q_EMIT sent(uid, answer.status);
}

// Example: the row was stored with time 100 and edited at 105 while the post ran. The sent time
// 100 no longer fits, so the outcome is dropped and the edit keeps its waiting state. The list is
// refreshed in both cases.
void LongNoteSaver::settle(ContentBean& note, std::optional<qint64> sentUpdateTime, bool replace) {
    // Only over the row as this save stored it: an edit made meanwhile keeps its own state.
    if (!db::OfflineData::storeOutcome(note, sentUpdateTime)) {
        LogUtils::i(QStringLiteral("笔记在发送期间被修改，状态未写回: ") +
                    note.unique_id.value_or(QString()));
    }
    showNote(note, replace);
}

// Expects the note as it was before the edit: its attachments are compared with the new media to
// find the removed ones. As in createNote, true means stored, not posted.
QCoro::Task<bool> LongNoteSaver::updateNote(ContentBean note, QJsonArray ops, MediaList medias) {
    const bool vault = note.isVault.value_or(0) == 1;
    const std::optional<QByteArray> key = vault ? vaultKey() : std::nullopt;
    if (vault && !key) {
        ToastUtil::showWaringToast(kVaultFailed);
        co_return false;
    }
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(ops, Cons::patterns(), std::nullopt, kLongNote);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("长笔记更新失败: ") + built.error().message());
        co_return false;
    }
    // Built only for what derives from the text: content, search text, word count, quotes and
    // tags. Its own id and times are not used; the note keeps its identity and create time.
    const ContentBean scratch = std::move(built).value();
    const QString uid = note.unique_id.value_or(QString());
    const QString user = db::DbCurrentUser::currentUserId();
    const MediaList merged = mergeMedias(medias, note.attachment.value_or(MediaList{}));
    note.content = scratch.content;
    note.searchStr = scratch.searchStr;
    note.numberOfWords = scratch.numberOfWords;
    note.quotes = vault ? QList<QJsonObject>{} : scratch.quotes;
    note.tags = vault ? std::nullopt : scratch.tags;
    note.attachment = merged;
    // Stored as waiting, as a new note is: a media still uploading or a post that never ends
    // leaves it to the offline re-send, never "uploading" for ever.
    note.isUploadSuccess = UploadStatusType::notUpload;
    // A note the server never accepted stays add; turning it into edit would lose that fact.
    if (note.noteStatus != BlockActiveType::add) {
        note.noteStatus = BlockActiveType::edit;
    }
    // Set before the row is stored, since sendUpdate uses this time to recognise the row when the
    // answer comes.
    note.update_time = nowSeconds();
    if (vault) {
        const QJsonArray content = note.toJson().value(QStringLiteral("content")).toArray();
        const std::optional<NoteSecretFields> sealed = seal(content, attachmentEntries(merged, true), *key);
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultFailed);
            co_return false;
        }
        note.secretContent = sealed->secretContent;
        note.secretAttachment = sealed->secretAttachment;
        note.nonce = sealed->nonce;
    }
    db::OfflineSendClaim claim(uid);
    if (!storeRow(note)) {
        ToastUtil::showErrorToast(kUpdateFailed);
        co_return false;
    }
    // Only newly added media get file rows; the removed ones in the merged list are skipped.
    MediaList added;
    for (const Media& m : merged) {
        if (m.action.value_or(0) == 1) {
            added.append(m);
        }
    }
    notes::new_note_rows::writeFileRows(uid, added);
    QList<db::TagChange> changes;
    if (!vault) {
        QStringList before;
        const auto rows =
            db::DBActionHelper::findOne(kLinkTable, db::RowMap{{"unique_id", uid}, {"userId", user}});
        if (!rows) {
            LogUtils::e(QStringLiteral("查询标签失败 "));
        } else {
            for (const db::RowMap& r : *rows) {
                // Links marked 2 are already removed and do not count as tags the note had.
                if (r.value(QStringLiteral("action")).toInt() != 2) {
                    before.append(r.value(QStringLiteral("name")).toString());
                }
            }
        }
        // In the result action 1 is a tag to add, 2 one to remove and 0 one that needs no post.
        // Going from a, b to b, c, a is removed and c added.
        changes = db::NoteRelationRows::compareAndMergeTagLists(before, distinctTagNames(scratch));
        // Unchanged tags are passed as no list at all, while the quotes are handed over in every
        // case.
        const std::optional<QList<db::TagChange>> tags =
            changes.isEmpty() ? std::nullopt : std::optional<QList<db::TagChange>>(changes);
        if (!db::NoteRelationRows::replace(uid, user, tags, note.quotes)) {
            LogUtils::e(QStringLiteral("标签存储出错 =======> ") + uid);
        } else {
            QStringList names;
            for (const db::TagChange& c : changes) {
                if (c.action == 1) {
                    names.append(c.name);
                }
            }
            notes::new_note_rows::writeUserTags(names, user, 1);
        }
    }
    showNote(note, true);
    if (waitsForUpload(medias)) {
        ToastUtil::showWaringToast(kWaitsForUploads);
        co_return true;
    }
    claim.release();
    // There is no connection check here, unlike in createNote: a request that fails offline ends
    // as notUpload through failedState.
    sendUpdate(note, changes);
    co_return true;
}

// Posts an edit with a body assembled field by field. The tag changes serve twice: as "block_tags"
// in the request and, once accepted, to settle the stored links. For a vault note they are empty.
QCoro::Task<> LongNoteSaver::sendUpdate(ContentBean note, QList<db::TagChange> changes) {
    QPointer<LongNoteSaver> self(this);
    const QString uid = note.unique_id.value_or(QString());
    const db::OfflineSendClaim claim(uid);
    if (!claim.held()) {
        co_return;
    }
    const bool vault = note.isVault.value_or(0) == 1;
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const MediaList medias = note.attachment.value_or(MediaList{});
    QJsonObject body;
    body.insert(QStringLiteral("unique_id"), uid);
    body.insert(QStringLiteral("type"), UICons::getBlockTypeInt(kLongNote));
    body.insert(QStringLiteral("create_time"), note.create_time.value_or(nowSeconds()));
    body.insert(QStringLiteral("attr"), note.attr.value_or(QJsonObject{}));
    // An unset flag is sent as an explicit null, not left out.
    body.insert(QStringLiteral("is_collect"), note.is_collect ? QJsonValue(*note.is_collect) : QJsonValue());
    body.insert(QStringLiteral("is_todo"), note.is_todo ? QJsonValue(*note.is_todo) : QJsonValue());
    body.insert(QStringLiteral("status"), note.status ? QJsonValue(*note.status) : QJsonValue());
    if (vault) {
        body.insert(QStringLiteral("nonce"), note.nonce.value_or(QString()));
        body.insert(QStringLiteral("secret_content"), note.secretContent.value_or(QString()));
        // Filtered the same way as when updateNote sealed the list, so the sealed text goes out
        // only if a media was added or removed.
        if (note.secretAttachment && !attachmentEntries(medias, true).isEmpty()) {
            body.insert(QStringLiteral("secret_attachment"), *note.secretAttachment);
        }
    } else {
        body.insert(QStringLiteral("content"), note.toJson().value(QStringLiteral("content")).toArray());
        body.insert(QStringLiteral("attachment"), attachmentEntries(medias, true));
        QJsonArray tagEntries;
        for (const db::TagChange& c : changes) {
            // Tags with action 0 are not sent: with a removed, b unchanged and c added, two
            // entries go out. If nothing changed, the key is missing from the body.
            if (c.action != 0) {
                tagEntries.append(QJsonObject{{"unique_id", uid},
                                              {"name", c.name},
                                              {"action", c.action},
                                              {"create_time", nowSeconds()}});
            }
        }
        if (!tagEntries.isEmpty()) {
            body.insert(QStringLiteral("block_tags"), tagEntries);
        }
        // The quotes of the new content, not those the note carried before the edit.
        QJsonArray quotes;
        // Each quote is a copy, so stamping it with the note's id leaves the note's own list
        // untouched.
        for (QJsonObject q : note.quotes) {
            q.insert(QStringLiteral("unique_id"), uid);
            quotes.append(q);
        }
        if (!quotes.isEmpty()) {
            body.insert(QStringLiteral("quotes"), quotes);
        }
    }
    const Endpoint target = endpoint(vault ? VLApi::editSafetyBoxNote : VLApi::editNote);
    const std::optional<QJsonValue> data = QJsonValue(body);
    const APIResponse<> answer = co_await VlApiExt::request(target, data);
    if (!self) {
        co_return;
    }
    if (answer.status) {
        note.update_time = db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime)
                               .value_or(nowSeconds());
        note.isUploadSuccess = UploadStatusType::syncSuccess;
        note.noteStatus = BlockActiveType::unthing;
        if (!vault && !changes.isEmpty()) {
            // Removed tags drop out of the stored links and the others are reset to 0, so the next
            // edit does not post them again. From a 2, b 0, c 1 remain b 0 and c 0.
            QList<db::TagChange> kept;
            for (db::TagChange c : changes) {
                if (c.action != 2) {
                    c.action = 0;
                    kept.append(c);
                }
            }
            (void)db::NoteRelationRows::setTagTableList(uid, db::DbCurrentUser::currentUserId(), kept);
        }
    } else {
        LogUtils::w(QStringLiteral("长笔记更新失败: %1 code %2").arg(uid).arg(answer.code));
        // After a failure update_time stays as stored, and the status still says that the note has
        // something to post.
        note.isUploadSuccess = failedState(answer.code, online());
        if (note.noteStatus != BlockActiveType::add) {
            note.noteStatus = BlockActiveType::edit;
        }
        ToastUtil::showWaringToast(kUpdateFailed);
    }
    settle(note, sentUpdateTime, true);
    Q_EMIT sent(uid, answer.status);
}

}  // namespace vorlen::long_note
