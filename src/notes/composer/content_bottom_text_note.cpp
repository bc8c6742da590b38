// A text note made outside the composer's input (an AI answer saved as a note).
#include <QPointer>

#include "db/offline/offline_data.h"
#include "foundation/cons.h"
#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

// Stores the note before it shows, tags or uploads it. std::nullopt therefore means that building
// or storing failed; once the row exists, the note is returned whatever follows.
QCoro::Task<std::optional<ContentBean>> ContentBottomController::recordTextNote(QJsonArray operations) {
    QPointer<ContentBottomController> self(this);
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(operations, Cons::patterns(), std::nullopt, QStringLiteral("text"));
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("新笔记创建失败: ") + built.error().message());
        co_return std::nullopt;
    }
    ContentBean note = std::move(built).value();
    note.noteStatus = BlockActiveType::add;
    note.attachment = MediaList();
    note.isUploadSuccess = UploadStatusType::notUpload;
    const QString uid = note.unique_id.value_or(QString());
    const QJsonArray contentJson = note.toJson().value(QStringLiteral("content")).toArray();
    // Taken before the row exists and released just before the note goes to the upload, so it
    // spans the time in which the row is stored but its quotes and tags are still being written.
    db::OfflineSendClaim claim(uid);
    applyListStatus(note);
    if (!storeRow(note)) {
        co_return std::nullopt;
    }
    if (_deps.mainVM) {
        _deps.mainVM->insertCreatedNoteIfVisible(note);
    }
    new_note_rows::storeQuotes(uid, note.quotes);
    const QStringList tags = new_note_rows::distinctTagNames(note);
    co_await updataTagList(note, tags, BlockActiveType::add);
    // The controller may have gone during the await. The note is already stored, so it is returned
    // without touching a member.
    if (!self) {
        co_return note;
    }
    if (_deps.mainVM) {
        _deps.mainVM->hostUpdate();
    }
    Q_EMIT noteCreated(uid);
    claim.release();
    // Offline the list only shows the note as not uploaded; no upload is tried here.
    if (!online()) {
        refreshContentList(note, UploadStatusType::notUpload);
    } else {
        uploadNoteList(QStringLiteral("text"), contentJson, note, {}, {});
    }
    if (_deps.mainVM) {
        _deps.mainVM->rechPageTag();
    }
    co_return note;
}

}  // namespace vorlen::notes
