// Append records made from AI image results, and edits taken back into the list.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/event_names.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "notes/content_utils.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes {

namespace {

// The compact form has no indentation or line breaks. addAppendNote seals this text as a vault
// record's content.
QString jsonText(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

/// One entry per tag of the record: the record's id, the tag, "add" and now.
QJsonArray blockTags(const ContentBean& record, qint64 now) {
    QJsonArray entries;
    const QString uid = record.unique_id.value_or(QString());
    for (const QString& name : record.tags.value_or(QStringList{})) {
        entries.append(QJsonObject{{"unique_id", uid}, {"name", name}, {"action", 1}, {"create_time", now}});
    }
    return entries;
}

// Copies the record's quotes in their order. A record without quotes gives an empty array, so the
// "quotes" field of the request body is present either way.
QJsonArray quoteEntries(const ContentBean& record) {
    QJsonArray entries;
    for (const QJsonObject& quote : record.quotes) {
        entries.append(quote);
    }
    return entries;
}

}  // namespace

// Shows the image preview and acts on what the user picked there. An absent index is passed as
// position 0 together with false, so the preview can tell "no index given" from a real first
// image. The arguments are taken by value because they are still used after the coroutine has been
// suspended.
QCoro::Task<> ContentListController::aiIdentifyImage(ContentBean note, std::optional<int> index,
                                                     QString event) {
    if (!_deps.imagePreview) {
        co_return;
    }
    QPointer<ContentListController> self(this);
    auto showing = _deps.imagePreview->showOcrPreview(note, index.value_or(0), index.has_value(), event);
    const std::optional<AiImageResult> result = co_await showing;
    // The controller may be destroyed while the preview is open, so the guard is tested before any
    // member is touched. A preview that ends without a result changes nothing.
    if (!self || !result) {
        co_return;
    }
    LogUtils::d(QStringLiteral("笔记更改：") + result->kind + QStringLiteral(" ") +
                note.unique_id.value_or(QString()));
    // "append" creates a new record under the note, while "add" hands the operations to the
    // addTextToNote action and needs the actions dependency. With another kind the coroutine ends
    // after the log line.
    if (result->kind == QLatin1String("append")) {
        auto appending = addAppendNote(note, result->operations);
        co_await appending;
    } else if (result->kind == QLatin1String("add") && _deps.actions) {
        auto adding =
            _deps.actions->run(QStringLiteral("addTextToNote"), note, ActionArgs{{}, result->operations});
        co_await adding;
    }
}

// Builds an append record from the operations, stores it locally, shows it in its parent and then
// posts it. The row is in the store before the request goes out, so a failed post still leaves a
// record whose upload state can be settled afterwards.
QCoro::Task<> ContentListController::addAppendNote(ContentBean parent, QJsonArray operations) {
    QPointer<ContentListController> self(this);
    // The application's text patterns: "#" tags and links of the text become the record's own.
    auto created = ModelCreator::createContentModel(operations, Cons::patterns());
    // A failed conversion ends here, before anything is stored, shown or sent.
    if (!created.ok()) {
        LogUtils::w(QStringLiteral("追记添加失败 ") + parent.unique_id.value_or(QString()));
        co_return;
    }
    ContentBean record = created.value();
    // The record carries the add status until the server accepts it. The failure branch below
    // leaves the status alone, so the row still counts as a new note and not as an edit.
    record.noteStatus = BlockActiveType::add;
    record.userId = db::DbCurrentUser::currentUserId();  // the user every store query is scoped to
    record.parentId = parent.unique_id;
    // Taken once from the parent, because it decides both how the content is put into the body and
    // which endpoint is called. The two must agree.
    const bool vault = parent.isVault == 1;
    // These fields are common to both kinds of record. The content is left out here on purpose: a
    // vault record gets sealed fields instead, and a plain one gets "content" further down.
    QJsonObject body{{"unique_id", record.unique_id.value_or(QString())},
                     {"parent_id", parent.unique_id.value_or(QString())},
                     {"type", UICons::getBlockTypeInt(record.type.value_or(QStringLiteral("text")))},
                     {"create_time", record.create_time.value_or(nowSeconds())},
                     {"status", 1},
                     {"is_collect", 0},
                     {"is_todo", 0},
                     {"block_tags", blockTags(record, nowSeconds())},
                     {"is_parse", static_cast<int>(IsParse::unParse)},
                     {"quotes", quoteEntries(record)}};
    const QJsonArray content = contentListToJson(record.content.value_or(ContentList{}));
    if (vault) {
        // A safety-box record leaves this device only sealed; without the key nothing is sent.
        const std::optional<QByteArray> key =
            _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
        if (!key) {
            ToastUtil::showWaringToast(QStringLiteral("保险柜未解锁，追记未发送"));
            co_return;
        }
        NoteSecretInput input;
        // Empty content is given to the encryption as a null string, not as the text "[]". The
        // sealed content can then be absent, which is why it is tested before it goes into the
        // body, while the nonce is inserted unconditionally.
        input.contentJson = content.isEmpty() ? QString() : jsonText(content);
        const std::optional<NoteSecretFields> sealed = co_await CryptoUtil::encryptNote(input, *key);
        // Encryption suspends the coroutine, so the controller has to be checked again before the
        // store and the host are used.
        if (!self) {
            co_return;
        }
        if (!sealed) {
            ToastUtil::showWaringToast(QStringLiteral("追记添加失败"));
            co_return;
        }
        record.isVault = 1;
        record.secretContent = sealed->secretContent;
        record.nonce = sealed->nonce;
        body.insert(QStringLiteral("is_vault"), 1);
        if (sealed->secretContent) {
            body.insert(QStringLiteral("secret_content"), *sealed->secretContent);
        }
        body.insert(QStringLiteral("nonce"), sealed->nonce);
    } else {
        body.insert(QStringLiteral("content"), content);
    }

    // Set before the insert, so the stored row already says it is waiting. If the application
    // stops during the request, the row does not claim to be uploaded.
    record.isUploadSuccess = UploadStatusType::notUpload;
    // Stored first: nothing is posted that the store refused.
    if (!db::DBActionHelper::insert(kNoteTable, db::RawStoreAccess::fromJson(record.toDBJson())).ok()) {
        LogUtils::w(QStringLiteral("追记添加失败 ") + record.unique_id.value_or(QString()));
        ToastUtil::showErrorToast(QStringLiteral("保存失败，请重试"));
        co_return;
    }
    // The parent passed in may be out of date by now, since sealing can suspend. Prepending to the
    // host's current copy keeps changes made to the parent meanwhile, and puts the newest record
    // first.
    parent = hostCopy(parent);
    parent.appendRecords.prepend(record);
    ToastUtil::showSuccessToast(QStringLiteral("追记添加成功"));
    updateConetent(parent);

    // Remembered before the request because update_time is overwritten on success. settleRow needs
    // the value the row had when it was sent.
    const std::optional<qint64> sentUpdateTime = record.update_time;
    const QString uid = record.unique_id.value_or(QString());
    // Held out of the re-sender while this post is out, so that it is not posted twice.
    const bool claimed = db::OfflineData::claimSend(uid);
    const APIResponse<> answer = co_await VlApiExt::request(
        endpoint(vault ? VLApi::newSafetyBoxNote : VLApi::newNote), QJsonValue(body), {}, {}, api());
    // Only a claim obtained here is given back, so one held by another sender stays in place. The
    // release comes before the check on the controller because the claim outlives it: returning
    // first would leave the record held.
    if (claimed) {
        db::OfflineData::releaseSend(uid);
    }
    if (!self) {
        co_return;
    }
    if (!answer.status) {
        // No verdict leaves it waiting for the re-sender; a refusal marks it failed.
        record.isUploadSuccess =
            db::isTransientAnswer(answer.code) ? UploadStatusType::notUpload : UploadStatusType::uploadFail;
        // Just the upload state is settled. The add status and the update time keep the values
        // they were stored with.
        settleRow(record, sentUpdateTime, {"isUploadSuccess"});
        co_return;
    }
    // The time the server gave this write, not the answer's "Date": a later push of an older
    // write is compared with it.
    record.update_time =
        db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime).value_or(nowSeconds());
    record.isUploadSuccess = UploadStatusType::uploadSuccess;
    record.noteStatus = BlockActiveType::unthing;
    settleRow(record, sentUpdateTime, {"isUploadSuccess", "noteStatus", "update_time"});
    host().hostUpdate();
}

// Passes the note to the host only if the list holds a row with the same unique_id, so a note that
// is not listed is not handed over. It returns right after the update and does not walk on through
// a list that has just changed.
void ContentListController::replaceShown(const ContentBean& note) {
    for (const ContentBean& n : host().hostContentList()) {
        if (n.unique_id == note.unique_id) {
            host().hostUpdateContentListItem(note);
            return;
        }
    }
}

// Opens a note for editing by one of three routes: the long-note window, the long-note editor for
// content that needs it, or inline in the row. A note being uploaded is turned away first, then
// one that ContentUtils does not allow to be edited.
QCoro::Task<> ContentListController::editContent(ContentBean note) {
    if (note.isUploadSuccess == UploadStatusType::uploading) {
        ToastUtil::showWaringToast(QStringLiteral("正在上传中，请稍后"));
        co_return;
    }
    if (!ContentUtils::getIsEdit(note)) {
        co_return;
    }
    QPointer<ContentListController> self(this);
    // Drafts and the long-note window belong to the long-note editor.
    if (note.type == QLatin1String("longNote")) {
        if (_deps.actions) {
            co_await _deps.actions->run(QStringLiteral("longNoteWindow"), note, {});
        }
        co_return;
    }
    if (_deps.actions) {
        co_await _deps.actions->run(QStringLiteral("editDraft"), note, {});
        if (!self) {
            co_return;
        }
    }
    // One inline edit at a time.
    for (ContentBean open : host().hostContentList()) {
        // The note about to be edited is skipped, so reopening it does not close it first. The
        // loop works on a copy and hands it back through the host, then stops after the first open
        // row.
        if (open.isEdit.value_or(false) && open.unique_id != note.unique_id) {
            open.isEdit = false;
            host().hostUpdateContentListItem(open);
            Q_EMIT rowUpdated(open.unique_id.value_or(QString()));
            break;
        }
    }
    // Re-read after the draft action, which may have suspended for some time. The choice of editor
    // below then rests on the note as the host has it now.
    note = hostCopy(note);
    if (ContentUtils::shouldEditAsLongNote(note)) {
        if (_deps.actions) {
            co_await _deps.actions->run(QStringLiteral("editLongNote"), note, {});
        }
        co_return;
    }
    // The flag goes into the row before the list is refreshed and the row signalled, so that
    // redrawing already finds the note in edit mode. A note without a unique_id is signalled by
    // its id.
    note.isEdit = true;
    setGlobalEditing(true);
    replaceShown(note);
    host().hostUpdate();
    Q_EMIT rowUpdated(note.unique_id && !note.unique_id->isEmpty() ? *note.unique_id
                                                                   : note.id.value_or(QString()));
}

// Ends an edit and spreads the note to the row, the global editing state and the main page.
// addAppendNote also uses it to show a parent with its new record.
void ContentListController::updateConetent(ContentBean note) {
    note.isEdit = false;
    bool shown = false;
    for (const ContentBean& n : host().hostContentList()) {
        shown = shown || n.unique_id == note.unique_id;
    }
    // The update waits until the search is over, so the list is not changed while it is being
    // walked. A note that is not in this list is still passed to the main page below.
    if (shown) {
        host().hostUpdateContentListItem(note);
    }
    setGlobalEditing(false);
    Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
    host().syncNoteChangeToMainPage(note);
}

// Closes the inline edit with the note exactly as the caller passed it. Nothing is re-read from
// the host, so the caller must supply the content that should be shown again.
void ContentListController::cancelEdit(ContentBean note) {
    note.isEdit = false;
    replaceShown(note);
    Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
    host().syncNoteChangeToMainPage(note);
}

// Takes only the content and the attachments from the edited note. The other fields of the row
// come from the note passed in, so changes to them in the edited copy do not reach the row.
void ContentListController::editContentSave(ContentBean note, const ContentBean& edited) {
    note.content = edited.content;
    note.attachment = edited.attachment;
    note.isEdit = false;
    replaceShown(note);
    Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
    host().syncNoteChangeToMainPage(edited);
}

}  // namespace vorlen::notes
