#include "notes/utils/note_operate_ext.h"

#include "db/db_current_user.h"
#include "db/raw_store_access.h"
#include "db/recycle_bin_queries.h"
#include "foundation/clock.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "notes/utils/content_bean_ext.h"

namespace vorlen::notes {

namespace {

constexpr int kStillPending = -2;

// The answer's state, written only while the row still holds the change that was sent: an edit
// made meanwhile keeps its own state for its own send.
void writeStateBack(const ContentBean& note, qint64 sentUpdateTime) {
    const auto r = db::RawStoreAccess::executeSql(
        QStringLiteral("UPDATE TABLE_NOTE_LIST SET isUploadSuccess = ?, noteStatus = ?, update_time = ? "
                       "WHERE userId = ? AND unique_id = ? AND update_time = ?"),
        {QString::number(int(note.isUploadSuccess)), int(note.noteStatus.value_or(BlockActiveType::unthing)),
         note.update_time.value_or(0), db::DbCurrentUser::currentUserId(), note.unique_id.value_or(QString()),
         sentUpdateTime});
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("置顶状态写入失败: ") + note.unique_id.value_or(QString()));
    }
}

}  // namespace

QCoro::Task<> NoteOperateExt::setTopOrCancel(ContentBean note, PinCallback callback, Deps deps) {
    Clock& clock = deps.clock ? *deps.clock : Clock::instance();
    const qint64 order = note.isTop < 1 ? db::RecycleBinQueries::getNoteTopNumber() + 1 : 0;
    const QString uid = note.unique_id.value_or(QString());
    ContentBean fresh = db::RecycleBinQueries::findNoteById(uid).value_or(note);
    fresh.isTop = order;
    fresh.update_time = clock.nowMs() / 1000;
    fresh.isUploadSuccess = UploadStatusType::uploading;
    // A note the server never had stays an addition, so the re-send creates it.
    const bool added = fresh.noteStatus == BlockActiveType::add;
    fresh.noteStatus = added ? BlockActiveType::add : BlockActiveType::edit;
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {fresh})) {
        LogUtils::e(QStringLiteral("置顶写入失败: ") + uid);
    }
    if (callback) {
        callback({fresh}, 0);
    }
    const qint64 sent = fresh.update_time.value_or(0);
    auto sending = VlApiExt::request(endpoint(VLApi::editNote),
                                     QJsonValue(ContentBeanExt::requestEditParam(fresh)), {}, {}, deps.api);
    const APIResponse<> answer = co_await sending;
    LogUtils::i(QStringLiteral("置顶结果: status %1 code %2 %3")
                    .arg(int(answer.status))
                    .arg(answer.code)
                    .arg(answer.msg));
    int phase = 1;
    if (answer.status) {
        fresh.update_time =
            answer.serviceTime ? answer.serviceTime->toSecsSinceEpoch() : clock.nowMs() / 1000;
        fresh.isUploadSuccess = UploadStatusType::syncSuccess;
        if (!added) {
            fresh.noteStatus = BlockActiveType::unthing;
        }
    } else {
        // -2 (and a transport failure) leave it for the re-send; any other refusal failed.
        const bool pending = answer.code == kStillPending || answer.code == 500 || answer.code == -1;
        fresh.isUploadSuccess = pending ? UploadStatusType::uploading : UploadStatusType::uploadFail;
        fresh.update_time = clock.nowMs() / 1000;
        phase = 2;
    }
    writeStateBack(fresh, sent);
    if (callback) {
        callback({fresh}, phase);
    }
}

}  // namespace vorlen::notes
