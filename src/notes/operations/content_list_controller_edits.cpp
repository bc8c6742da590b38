// Encryption and safety-box moves, checklist ticks, content uploads and copying of one list.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "db/note_state_write_back.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/crypto_util.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/file_select_helper.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "notes/operations/content_list_controller.h"
#include "transfer/transfer_file_path.h"

namespace vorlen::notes {

namespace {

const QString kChecked = QStringLiteral("checked");
const QString kUnchecked = QStringLiteral("unchecked");

// Only these two values make a checklist line. An absent attribute or another kind of list does
// not count.
bool isListValue(const std::optional<QString>& v) {
    return v == kChecked || v == kUnchecked;
}

// A single "\n" is deliberately not matched, since one break is one line and needs no splitting.
// The size test also keeps out empty text, for which all_of would be true.
bool onlyLineBreaks(const QString& text) {
    return text.size() >= 2 && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\n'; });
}

// The user id is part of the key, so accounts on the same device keep separate flags.
QString boxFlagKey() {
    return QStringLiteral("safetyBoxStatusStorageKey") + db::DbCurrentUser::currentUserId();
}

}  // namespace

// ---- encryption and the safety box ----

bool ContentListController::safetyBoxFlag() const {
    // A flag that was not stored reads as false, which makes the callers ask the safety-box
    // service instead.
    return AppStorageUtil::get(boxFlagKey()).toBool(false);
}

void ContentListController::storeSafetyBoxFlag() {
    AppStorageUtil::put(boxFlagKey(), true);
}

// With the box opened, mode 1 goes straight to the request, and another mode asks for the existing
// password first. With it not opened, mode 1 leads to setting a new password, and another mode
// does nothing.
QCoro::Task<> ContentListController::encryptNote(ContentBean note, int mode) {
    QPointer<ContentListController> self(this);
    bool opened = safetyBoxFlag();
    if (!opened && _deps.safetyBox) {
        opened = co_await _deps.safetyBox->isOpenedSafetyBox();
    }
    if (!self) {
        co_return;
    }
    if (opened && mode == 1) {
        co_await requestToggleNoteEncryption(note, 1);
    } else if (mode == 1 || opened) {
        if (!_deps.safetyBox) {
            co_return;
        }
        const bool done =
            co_await _deps.safetyBox->showPasswordPage(opened ? PwdType::checkPwd : PwdType::newPwd);
        // The request is made only after the password page reports success. Closing the page
        // leaves the note as it was.
        if (done && self) {
            co_await requestToggleNoteEncryption(note, mode);
        }
    }
}

// Applies the new encryption state at once in the list and the stored row, then asks the server
// and settles the outcome. The note is shown as uploading while the request is out.
QCoro::Task<> ContentListController::requestToggleNoteEncryption(ContentBean note, int mode) {
    QPointer<ContentListController> self(this);
    co_await sleepFor(clock(), _deps.encryptDelayMs, this);
    if (!self) {
        co_return;
    }
    // Read again after the delay, so that the row written below does not undo changes made to the
    // note in the meantime.
    note = hostCopy(note);
    note.encipherStatus = mode;
    note.isUploadSuccess = UploadStatusType::uploading;
    if (mode == 1) {
        note.isTop = 0;  // an encrypted note is never pinned
    }
    host().hostUpdateContentListItem(note);
    host().hostUpdate();
    writeRow(note);
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const QJsonObject body{
        {"block_unique_id", note.id && !note.id->isEmpty() ? *note.id : note.unique_id.value_or(QString())},
        {"encipher_block_status", mode}};
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(VLApi::encryptOrDecryptBlock), QJsonValue(body), {}, {}, api());
    if (!self) {
        co_return;
    }
    if (answer.status) {
        db::OfflineData::dropEncryption(note.unique_id.value_or(QString()));  // an earlier one waits no more
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
    } else if (db::isTransientAnswer(answer.code)) {
        // No verdict: the change waits for the offline re-send, and the note as a pending edit,
        // so that a pull does not take the encryption back meanwhile.
        db::OfflineData::holdEncryption(note.id.value_or(QString()), note.unique_id.value_or(QString()),
                                        mode);
        note.isUploadSuccess = UploadStatusType::notUpload;
        // A note the server has not yet accepted must stay an add. Turning it into an edit would
        // lose the fact that it still has to be created.
        if (note.noteStatus != BlockActiveType::add) {
            note.noteStatus = BlockActiveType::edit;
        }
    } else {
        // A refusal also drops a change held earlier, so the offline re-send does not repeat it.
        db::OfflineData::dropEncryption(note.unique_id.value_or(QString()));
        ToastUtil::showToast(QStringLiteral("作失败,请稍后重试"));
        note.isUploadSuccess = UploadStatusType::uploadFail;
    }
    // The stored row takes the final state too, so that a restart never shows it uploading.
    settleRow(note, sentUpdateTime, {"isUploadSuccess", "noteStatus"});
    host().syncNoteChangeToMainPage(note);
}

// Moves a note into or out of the safety box. The server is asked first, and the list, the stored
// row and the box change only after it agrees, so a refused move needs no undoing.
QCoro::Task<> ContentListController::handleSafetyBox(ContentBean note, bool moveIn) {
    QPointer<ContentListController> self(this);
    bool opened = safetyBoxFlag();
    if (!opened && _deps.safetyBox) {
        opened = co_await _deps.safetyBox->isOpenedSafetyBox();
        // The local flag is stored only once the service confirms that the box is open. Later
        // calls then skip that question.
        if (opened && self) {
            storeSafetyBoxFlag();
        }
    }
    if (!self) {
        co_return;
    }
    if (!opened) {
        ToastUtil::showToast(QStringLiteral("请先前往发现-保险柜开启保险柜功能"));
        co_return;
    }
    const QJsonObject body{{"unique_id", note.unique_id.value_or(QString())}, {"is_vault", moveIn ? 1 : 0}};
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(VLApi::updateIsVault), QJsonValue(body), {}, {}, api());
    if (!self) {
        co_return;
    }
    // An answer with code 200 counts as accepted even when its status is not set.
    if (!answer.status && answer.code != 200) {
        ToastUtil::showErrorToast(answer.msg);
        co_return;
    }
    note = hostCopy(note);
    if (moveIn) {
        // A note moved in leaves this list and its stored row is deleted. The box then pulls its
        // own list to show the note. The book link is cleared because the note no longer belongs
        // to a book here.
        host().hostRemoveNote(note);
        note.isVault = 1;
        note.bookId.reset();
        deleteRow(note);
        host().hostUpdate();
        ToastUtil::showSuccessToast(QStringLiteral("已成功移入保险柜"));
        if (_deps.safetyBox) {
            _deps.safetyBox->pullNoteList();
        }
    } else {
        note.isVault = 0;
        if (_deps.safetyBox) {
            // The box is told with a note already marked as outside it, so what it receives
            // carries the new state.
            _deps.safetyBox->onMoveOut(note);
        }
        ToastUtil::showSuccessToast(QStringLiteral("已成功移出保险柜"));
    }
}

// ---- checklist ticks ----

std::optional<int> ContentListController::findClosestListAttributeIndex(const ContentList& ops, int start) {
    // A negative start is raised to 0. The search runs forward only, because the checklist
    // attribute sits on the line break that ends a line, after the line's text. A start beyond the
    // end finds nothing.
    for (int i = std::max(start, 0); i < ops.size(); ++i) {
        if (isListValue(ops[i].attributes.list)) {
            return i;
        }
    }
    return std::nullopt;
}

// Returns a copy of the content with one checklist line set to the value, or nothing when no
// checklist item follows the index. For the items "Buy milk" and an unchecked "\n", index 0 finds
// target 1 and changes that item. The input list is not modified.
std::optional<ContentList> ContentListController::tickedContent(const ContentList& ops, int index,
                                                                const QString& value) {
    const std::optional<int> target = findClosestListAttributeIndex(ops, index);
    if (!target) {
        return std::nullopt;
    }
    ContentList out = ops;
    // The index already points at a single checklist break, so that item is changed directly and
    // no splitting is needed.
    if (index >= 0 && index < ops.size() && ops[index].insert == QLatin1String("\n") &&
        isListValue(ops[index].attributes.list)) {
        out[index].attributes.list = value;
        return out;
    }
    ContentItem& t = out[*target];
    const QString text = t.insert.value_or(QString());
    if (onlyLineBreaks(text)) {
        // Several checklist lines in one operation: only the first of them changes.
        ContentItem first{QStringLiteral("\n"), t.attributes};
        first.attributes.list = value;
        // For "\n\n\n" at position 1, the first break takes the new value at position 1 and the
        // remaining "\n\n" is inserted at position 2 with the old attributes. The total number of
        // breaks stays 3.
        ContentItem rest{text.mid(1), t.attributes};
        out[*target] = first;
        out.insert(*target + 1, rest);
    } else {
        t.attributes.list = value;
    }
    return out;
}

// Shows a tick at once and then uploads the note's content. Ticks are ignored in batch mode and
// refused while offline, before anything on screen changes.
void ContentListController::checkedChange(int index, const QString& value, ContentBean note) {
    if (_batchMode) {
        return;
    }
    if (!online()) {
        ToastUtil::showWaringToast(QStringLiteral("网络异常，请检查网络"));
        return;
    }
    const std::optional<ContentList> ticked =
        tickedContent(note.content.value_or(ContentList{}), index, value);
    if (!ticked) {
        return;
    }
    note.content = *ticked;
    if (!note.isAppendNote()) {
        host().hostUpdateContentListItem(note);
        Q_EMIT rowUpdated(note.unique_id.value_or(QString()));
    } else {
        // An append record is drawn inside its parent's card: the parent's copy changes.
        for (ContentBean parent : host().hostContentList()) {
            if (parent.unique_id != note.parentId) {
                continue;
            }
            // The record is replaced in a copy of the parent, and handing that copy to the host is
            // what makes the change visible.
            for (ContentBean& record : parent.appendRecords) {
                if (isSameNote(record, note)) {
                    record = note;
                }
            }
            host().hostUpdateContentListItem(parent);
            break;
        }
        host().hostUpdate();
    }
    // The upload is started but not awaited. It works on its own copy of the note and checks the
    // controller after the request, so this method can return at once.
    uploadContentText(note);
}

// Sends the note's whole content, sealed for a vault note, and settles the row by the answer. A
// transient failure leaves the note waiting as a pending edit, while a refusal marks it failed and
// tells the user.
QCoro::Task<> ContentListController::uploadContentText(ContentBean note) {
    QPointer<ContentListController> self(this);
    const QJsonArray content = contentListToJson(note.content.value_or(ContentList{}));
    QJsonObject body{{"unique_id", note.unique_id.value_or(QString())},
                     {"type", UICons::getBlockTypeInt(note.type.value_or(QStringLiteral("text")))},
                     {"create_time", note.create_time.value_or(nowSeconds())},
                     {"attr", QJsonObject{}}};
    if (note.isVault.value_or(0) == 1) {
        // A safety-box note's text leaves this device only sealed; without the key nothing is sent.
        const std::optional<QByteArray> key =
            _deps.vaultKey ? _deps.vaultKey() : db::CryptoOfflineVaultSealer::heldKey();
        NoteSecretInput input;
        input.contentJson = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        const std::optional<NoteSecretFields> sealed =
            key ? CryptoUtil::encryptNoteSync(input, *key) : std::optional<NoteSecretFields>();
        // A missing key and a failed encryption end the same way. This return comes before
        // refreshContentList, so the note is not left marked as uploading without a request.
        if (!sealed) {
            ToastUtil::showWaringToast(QStringLiteral("保险箱密钥未就绪，请稍后重试"));
            co_return;
        }
        note.secretContent = sealed->secretContent;
        note.nonce = sealed->nonce;
        body.insert(QStringLiteral("secret_content"), sealed->secretContent.value_or(QString()));
        body.insert(QStringLiteral("nonce"), sealed->nonce);
    } else {
        body.insert(QStringLiteral("content"), content);
    }
    // A pending edit from here on: a pull keeps it, the re-sender sends it if this goes unanswered.
    if (note.noteStatus != BlockActiveType::add) {
        note.noteStatus = BlockActiveType::edit;
    }
    refreshContentList(note, UploadStatusType::uploading);
    // Taken after the refresh and before the request, so settleRow is given the update time the
    // note had when its content was sent.
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(VLApi::editNoteContent), QJsonValue(body), {}, {}, api());
    if (!self) {
        co_return;
    }
    if (answer.status) {
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
        // A content upload does not clear the add status, because the note's creation is still
        // outstanding. Only an edit is finished by this answer.
        if (note.noteStatus != BlockActiveType::add) {
            note.noteStatus = BlockActiveType::unthing;
        }
        settleRow(note, sentUpdateTime, {"isUploadSuccess", "noteStatus"});
    } else if (db::isTransientAnswer(answer.code)) {
        note.isUploadSuccess = UploadStatusType::notUpload;
        settleRow(note, sentUpdateTime, {"isUploadSuccess", "noteStatus"});
    } else {
        note.isUploadSuccess = UploadStatusType::uploadFail;
        settleRow(note, sentUpdateTime, {"isUploadSuccess", "noteStatus"});
        ToastUtil::showToast(QStringLiteral("更新失败"));
    }
}

// ---- saving an attachment ----

QCoro::Task<> ContentListController::downloadFile(ContentBean note, QString fileId, QByteArray imageBytes) {
    const QString uid = note.unique_id.value_or(QString());
    // One save per note runs at a time. A second request is refused while the note's id is in the
    // list.
    if (_savingNoteIds.contains(uid)) {
        ToastUtil::showWaringToast(QStringLiteral("保存中，请稍后"));
        co_return;
    }
    const QString type = note.type.value_or(QString());
    const bool image = type == QLatin1String("image") || type == QLatin1String("textAndImage");
    const MediaList media = note.attachment.value_or(MediaList{});
    std::optional<Media> chosen;
    if (image) {
        if (imageBytes.isEmpty()) {
            ToastUtil::showWaringToast(QStringLiteral("图片加载失败，请重试"));
            co_return;
        }
        for (const Media& m : media) {
            // For an image, the attachment entry is needed only for its path, which supplies the
            // file name. Without an entry for this file id nothing is saved, even though the bytes
            // are there.
            if (m.id == fileId) {
                chosen = m;
            }
        }
    } else if (!media.isEmpty()) {
        chosen = media.first();
    }
    if (!chosen) {
        co_return;
    }
    // The name comes from the server's path: only its safe base name, inside the chosen folder.
    static const QRegularExpression kSeparators(QStringLiteral("[/\\\\]"));
    // "files/2024/report.pdf" gives "report.pdf". A path ending in a slash gives an empty name,
    // and the save stops before any dialog opens.
    const QString baseName = chosen->path.value_or(QString()).split(kSeparators).last();
    const QString name = baseName.isEmpty() ? QString() : TransferFilePath::sanitizeFileName(baseName);
    if (name.isEmpty()) {
        co_return;
    }
    QPointer<ContentListController> self(this);
    const std::optional<QString> folder = co_await FileSelectHelper::onSaveFile();
    if (!self || !folder || folder->isEmpty()) {
        co_return;
    }
    const QString target = QDir(*folder).filePath(name);
    if (QFileInfo::exists(target)) {
        const std::optional<bool> replace = co_await FileSelectHelper::showExistDialog(name);
        // A dismissed dialog gives no value and counts as a refusal, so an existing file is
        // replaced only after a clear yes.
        if (!self || replace != true) {
            co_return;
        }
    }
    // The id is entered only after both dialogs, so cancelling them leaves nothing to clean up.
    // From here on, each path on which the controller still exists reaches the removal at the end.
    _savingNoteIds.append(uid);
    auto write = [&target](const QByteArray& bytes) {
        // An existing file keeps its old content until commit succeeds, so a failed write does not
        // destroy the file the user agreed to replace.
        QSaveFile file(target);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    };
    if (image) {
        if (!write(imageBytes)) {
            ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
        }
    } else if (chosen->url && !chosen->url->isEmpty()) {
        // The stored path is what gets signed. The attachment's url only has to be present for the
        // download to be tried. Without a signing function the address is empty and the user is
        // told that the save failed.
        const std::optional<QString> signedUrl =
            _deps.signUrl ? co_await _deps.signUrl(chosen->path.value_or(QString())) : std::nullopt;
        if (!self) {
            co_return;
        }
        if (!signedUrl || signedUrl->isEmpty()) {
            ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
        } else {
            // Progress goes out on the event bus under a name tied to this note. The callback
            // holds its own copy of that name and does not touch the controller, so it may still
            // run after the controller is gone.
            const QString progressEvent = bus::uploadProgress(uid);
            const std::optional<QByteArray> bytes = co_await api()->download(
                *signedUrl,
                [progressEvent](double progress) { eventBus().emit(progressEvent, QVariant(progress)); });
            if (!self) {
                co_return;
            }
            if (bytes && !write(*bytes)) {
                ToastUtil::showWaringToast(QStringLiteral("保存失败，请重试"));
            }
        }
    }
    _savingNoteIds.removeAll(uid);
}

}  // namespace vorlen::notes
