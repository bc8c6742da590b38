// The sending half of OfflineData: a pass over the waiting notes and the single-note send.
#include <QJsonArray>
#include <QJsonDocument>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/offline/offline_data.h"
#include "foundation/app_storage_util.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/json_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/upload_block.h"

namespace vorlen::db {

namespace {

qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

void record(const QString& method, const QString& title, const QString& content) {
    OfflineData::sendRecord(method, title, content);
}

// Ids, codes and counts only: the payload holds note text and never goes into a record.
QString recordContent(const QString& uniqueId, const OfflinePostAnswer& a, qsizetype attachments) {
    return QStringLiteral("uniqueId:%1\ncode:%2\nhttpStatus:%3\nattachments:%4")
        .arg(uniqueId)
        .arg(a.code)
        .arg(a.httpStatus ? QString::number(*a.httpStatus) : QStringLiteral("none"))
        .arg(attachments);
}

QSet<QString>& flying() {
    static QSet<QString> s;
    return s;
}

struct Payload {
    QByteArray body;
    MediaList sent;
    bool ok = false;
};

QJsonObject entryOf(const Media& m, qint64 action) {
    UpdateMedia e = ModelCreator::CreateUpMedia(m);
    e.action = action;
    e.create_time = nowSeconds();
    return e.toJson();
}

// Content and attachments go out under one fresh nonce: the stored ciphertext is carried over
// to it, since reusing a GCM nonce for a changed attachment list would expose both texts.
std::optional<NoteSecretFields> sealVault(const ContentBean& note, const QList<QJsonObject>& entries) {
    auto sealer = OfflineData::vaultSealer();
    if (!sealer) {
        return std::nullopt;
    }
    QJsonArray list;
    for (const QJsonObject& e : entries) {
        list.append(e);
    }
    NoteSecretInput input;
    input.attachmentsJson = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    if (note.secretContent && !note.secretContent->isEmpty()) {
        input.previousSecretContent = note.secretContent;
        input.previousNonce = note.nonce;
    } else {
        const QJsonValue content = note.toJson().value(QStringLiteral("content"));
        if (content.isArray() && !content.toArray().isEmpty()) {
            input.contentJson =
                QString::fromUtf8(QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact));
        }
    }
    return sealer->seal(input);
}

}  // namespace

QSet<QString> OfflineData::inFlight() {
    return flying();
}

bool OfflineData::claimSend(const QString& uniqueId) {
    if (uniqueId.isEmpty() || flying().contains(uniqueId)) {
        return false;
    }
    flying().insert(uniqueId);
    return true;
}

void OfflineData::releaseSend(const QString& uniqueId) {
    flying().remove(uniqueId);
}

OfflineSendClaim::OfflineSendClaim(QString uniqueId)
    : _uniqueId(std::move(uniqueId)), _held(OfflineData::claimSend(_uniqueId)) {}

void OfflineSendClaim::release() {
    if (_held) {
        OfflineData::releaseSend(_uniqueId);
        _held = false;
    }
}

namespace {

// Per user: an encryption change belongs to the account that made it.
QString heldEncryptionsKey() {
    return QStringLiteral("offlineEncipherChanges") + DbCurrentUser::currentUserId();
}

}  // namespace

void OfflineData::holdEncryption(const QString& blockId, const QString& uniqueId, int mode) {
    if (uniqueId.isEmpty()) {
        return;
    }
    QJsonObject held = heldEncryptions();
    held.insert(uniqueId, QJsonObject{{"block_unique_id", blockId.isEmpty() ? uniqueId : blockId},
                                      {"encipher_block_status", mode}});
    AppStorageUtil::put(heldEncryptionsKey(), held);
}

void OfflineData::dropEncryption(const QString& uniqueId) {
    QJsonObject held = heldEncryptions();
    if (held.contains(uniqueId)) {
        held.remove(uniqueId);
        AppStorageUtil::put(heldEncryptionsKey(), held);
    }
}

QJsonObject OfflineData::heldEncryptions() {
    return AppStorageUtil::get(heldEncryptionsKey()).toObject();
}

QCoro::Task<> OfflineData::resendEncryptions() {
    const QJsonObject held = heldEncryptions();
    for (auto it = held.begin(); it != held.end(); ++it) {
        const QString uid = it.key();
        const QJsonObject body = it.value().toObject();
        const std::shared_ptr<OfflinePoster> sender = poster();
        const QByteArray payload = json::compact(body);
        const OfflinePostAnswer a = co_await sender->post(kEncryptNote, payload);
        if (a.isRetryable()) {
            continue;  // still no verdict: it waits for the next pass
        }
        // Dropped only if no newer change of the note was held while this one was out.
        QJsonObject now = heldEncryptions();
        if (now.value(uid) == body) {
            now.remove(uid);
            AppStorageUtil::put(heldEncryptionsKey(), now);
        }
        if (!a.accepted({200})) {
            LogUtils::w(QStringLiteral("OfflineData: the server refused an encryption change (code %1): ")
                            .arg(a.code) +
                        uid);
            (void)DBManager::instance().updateByFields(
                QStringLiteral("TABLE_NOTE_LIST"),
                RowMap{{"unique_id", uid}, {"userId", DbCurrentUser::currentUserId()}},
                RowMap{{"isUploadSuccess", int(UploadStatusType::uploadFail)}});
        }
    }
}

QCoro::Task<> OfflineData::uploadNewData(bool onlySafetyBox) {
    if (!onlySafetyBox) {
        co_await resendEncryptions();
    }
    QList<ContentBean> notes;
    if (!onlySafetyBox) {
        notes = findNoteData(false);
    }
    if (safetyBoxOpenNow()) {
        notes += findNoteData(true);
    }
    // New notes and pending edits, oldest change first, so that a later edit goes out last.
    for (const ContentBean& listed : notes) {
        // As the row is now: an overlapping pass or another road may have settled it, or an edit
        // replaced it, while the notes before it were sent.
        const std::optional<ContentBean> note = stillWaiting(listed.unique_id.value_or(QString()));
        if (!note) {
            continue;
        }
        const BlockActiveType kind =
            note->noteStatus == BlockActiveType::edit ? BlockActiveType::edit : BlockActiveType::add;
        co_await executeNewUpload(*note, kind);
    }
    const qsizetype remaining = findNoteData(false).size();
    record(QStringLiteral("uploadNewData"), QStringLiteral("离线转在线结束"),
           QStringLiteral("离线数据长度:%1; 剩余离线数据长度:%2;").arg(notes.size()).arg(remaining));
}

QCoro::Task<> OfflineData::executeNewUpload(ContentBean note, BlockActiveType activeType,
                                            ResultCallback callback) {
    const QString uid = note.unique_id.value_or(QString());
    if (flying().contains(uid)) {
        co_return;  // an overlapping pass already sends it
    }
    flying().insert(uid);
    const QList<QJsonObject> tags = getTagList(uid);
    const MediaList pending = getImageLsit(uid, note);
    const QList<QJsonObject> quotes = findQuoteData(uid);

    QList<QJsonObject> entries;
    MediaList sent;
    MediaList toUpload;
    if (!note.attachment.value_or(MediaList{}).isEmpty()) {
        for (Media m : pending) {
            const bool skipUpload =
                !m.url || m.url->contains(QStringLiteral("http")) ||
                (note.type == QLatin1String("video") && note.isUploadSuccess == UploadStatusType::uploadFail);
            if (skipUpload) {
                entries.append(entryOf(m, m.action.value_or(1)));
                sent.append(m);
            } else {
                m.action = m.action.value_or(1);
                m.createTime = QString::number(nowSeconds());
                toUpload.append(m);
            }
        }
    }
    if (!toUpload.isEmpty()) {
        const QString progressEvent = bus::uploadProgress(uid);
        const QString kind =
            note.type == QLatin1String("voice") ? QStringLiteral("voice") : QStringLiteral("image");
        // Named before the await: GCC 12 mishandles temporaries inside a co_await expression.
        const OfflineMediaUploader::Progress progress = [progressEvent](double fraction) {
            eventBus().emit(progressEvent, fraction);
        };
        std::optional<MediaList> uploaded;
        const std::shared_ptr<OfflineMediaUploader> uploader = mediaUploader();
        if (uploader) {
            uploaded = co_await uploader->upload(toUpload, uid, kind, progress);
        }
        if (!uploaded) {
            eventBus().off(progressEvent);
            LogUtils::e("OfflineData: attachment upload failed, note stays waiting: " + uid);
            flying().remove(uid);
            if (callback) {
                callback(note);
            }
            co_return;
        }
        for (const Media& m : *uploaded) {
            entries.append(entryOf(m, m.action.value_or(1)));
            sent.append(m);
        }
        note.attachment = sent;
        storeUploadedPaths(uid, *uploaded);
    }

    UploadBlock block = UploadBlock::fromNote(note);
    block.quotes = quotes.isEmpty() ? std::nullopt : std::optional(quotes);
    if (note.isVault.value_or(0) == 1) {
        const auto sealed = sealVault(note, entries);
        if (!sealed) {
            LogUtils::w(
                "OfflineData: the safety-box note cannot be sealed (no key held); it keeps waiting: " + uid);
            flying().remove(uid);
            co_return;
        }
        block.content.reset();
        block.is_vault = 1;
        block.secret_attachment = sealed->secretAttachment;
        block.nonce = sealed->nonce;
        block.secret_content = sealed->secretContent;
    } else {
        block.attachment = entries.isEmpty() ? std::nullopt : std::optional(entries);
        block.block_tags = tags.isEmpty() ? std::nullopt : std::optional(tags);
        // A new note goes into its folder and book as the composer's own post does; an edit
        // leaves both alone, so a move made elsewhere meanwhile is not undone.
        if (activeType == BlockActiveType::add && note.folderId.value_or(0) > 0) {
            block.folder_id = note.folderId;
        }
        if (activeType == BlockActiveType::add && note.bookId.value_or(0) > 0) {
            block.book_id = note.bookId;
        }
    }
    QJsonObject form = block.toJson();
    // A pending edit may be a pin (or its removal) that went unanswered; a new note carries its
    // pin when it was pinned before it was ever sent.
    if (activeType == BlockActiveType::edit || note.isTop > 0) {
        form.insert(QStringLiteral("is_top"), note.isTop);
    }
    const QByteArray body = json::compact(form);
    if (activeType == BlockActiveType::add) {
        // Not awaited: the next note goes while this answer is on its way.
        executeAddWs(sent, note, body, callback);
    } else {
        co_await executeUpdateWs(sent, note, body, callback);
    }
}

QCoro::Task<> OfflineData::executeAddWs(MediaList sent, ContentBean note, QByteArray payload,
                                        ResultCallback callback) {
    const QString uid = note.unique_id.value_or(QString());
    const std::optional<qint64> sentUpdateTime = note.update_time;
    const QString path = note.isVault.value_or(0) == 1 ? kNewSafetyBoxNote : kNewNote;
    LogUtils::d(" =====离线数据发送> " + uid);
    const std::shared_ptr<OfflinePoster> sender = poster();
    const OfflinePostAnswer a = co_await sender->post(path, payload);
    const QString content = recordContent(uid, a, sent.size());
    if (a.isRetryable()) {
        // Not a verdict on the note: it keeps waiting, with its own update time.
        record(QStringLiteral("executeAddWs"), QStringLiteral("同步新增笔记失败"), content + "\nretry:true");
        flying().remove(uid);
    } else if (a.accepted({200})) {
        markSuccess(note, sent, sentUpdateTime, a.acceptedUpdateTime, callback);
        record(QStringLiteral("executeAddWs"), QStringLiteral("同步新增笔记成功"), content);
        flying().remove(uid);
        startFollowUp(note);
    } else if (a.code == 423) {
        record(QStringLiteral("executeAddWs"), QStringLiteral("同步新增笔记失败423"), content);
        flying().remove(uid);
        executeUpdateWs(sent, note, payload, {});
    } else {
        markFailed(note, sentUpdateTime, a.code, {});
        record(QStringLiteral("executeAddWs"), QStringLiteral("同步新增笔记失败"), content);
        flying().remove(uid);
    }
}

QCoro::Task<> OfflineData::executeUpdateWs(MediaList sent, ContentBean note, QByteArray payload,
                                           ResultCallback callback) {
    const QString uid = note.unique_id.value_or(QString());
    const std::optional<qint64> sentUpdateTime = note.update_time;
    flying().insert(uid);
    const QString path = note.isVault.value_or(0) == 1 ? kEditSafetyBoxNote : kEditNote;
    const std::shared_ptr<OfflinePoster> sender = poster();
    const OfflinePostAnswer a = co_await sender->post(path, payload);
    const QString content = recordContent(uid, a, sent.size());
    if (a.isRetryable()) {
        record(QStringLiteral("executeUpdateHttp"), QStringLiteral("同步编辑笔记异常"), content);
        if (callback) {
            callback(note);
        }
    } else if (a.accepted({100, 200})) {
        markSuccess(note, sent, sentUpdateTime, a.acceptedUpdateTime, callback);
        record(QStringLiteral("executeUpdateHttp"), QStringLiteral("同步编辑笔记成功"), content);
    } else {
        markFailed(note, sentUpdateTime, a.code, callback);
        record(QStringLiteral("executeUpdateHttp"), QStringLiteral("同步编辑笔记失败"), content);
    }
    flying().remove(uid);
}

}  // namespace vorlen::db
