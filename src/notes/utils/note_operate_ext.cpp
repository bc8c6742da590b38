#include "notes/utils/note_operate_ext.h"

#include "db/db_current_user.h"
#include "db/note_state_write_back.h"
#include "db/offline/offline_poster.h"
#include "db/raw_store_access.h"
#include "db/recycle_bin_queries.h"
#include "foundation/clock.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "notes/utils/content_bean_ext.h"

namespace vorlen::notes {

namespace {

constexpr int kStillPending = -2;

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
        // The time the server gave this write, so that a push of an earlier one is told from it.
        fresh.update_time = db::acceptedUpdateTime(answer.data.value_or(QJsonValue()), answer.serviceTime)
                                .value_or(clock.nowMs() / 1000);
        fresh.isUploadSuccess = UploadStatusType::syncSuccess;
        if (!added) {
            fresh.noteStatus = BlockActiveType::unthing;
        }
    } else {
        // No answer, a lost connection or a server error is no verdict: the pin stays pending for
        // the re-send (a note the server never had waits as not uploaded, so it is posted as new).
        const bool transient = db::isTransientAnswer(answer.code);
        fresh.isUploadSuccess = !transient                               ? UploadStatusType::uploadFail
                                : answer.code == kStillPending && !added ? UploadStatusType::uploading
                                                                         : UploadStatusType::notUpload;
        fresh.update_time = clock.nowMs() / 1000;
        phase = 2;
    }
    // Only the state columns, and only while the row still holds the pin that was sent.
    if (!db::NoteStateWriteBack::writeOne(
            db::NoteStateWriteBack::of(fresh, sent, {"isUploadSuccess", "noteStatus", "update_time"}))) {
        LogUtils::i(QStringLiteral("置顶期间笔记已变更，保留较新的内容: ") + uid);
    }
    if (callback) {
        callback({fresh}, phase);
    }
}

}  // namespace vorlen::notes
