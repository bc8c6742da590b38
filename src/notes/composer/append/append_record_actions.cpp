/*
 * Deletes an appended record from its parent note, showing the result before the server has
 * confirmed it. The record leaves the parent in memory first, then a request goes out over the
 * sync socket and the coroutine waits for its callback. Code 200 removes the local row; any other
 * outcome shows the parent again as it was before.
 */
#include "notes/composer/append/append_record_actions.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/composer/composer_ports.h"
#include "notes/content_controller.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"

namespace vorlen::notes {

namespace {

// Deletes the row by unique id, or by the plain id when there is none, and only for the current
// user. A failure is logged and not passed on to the caller.
void deleteRow(const ContentBean& record) {
    const QString id = record.unique_id.value_or(record.id.value_or(QString()));
    const db::DbResult r = db::DBActionHelper::deleteRows(
        QStringLiteral("TABLE_NOTE_LIST"),
        db::RowMap{{"unique_id", id}, {"userId", db::DbCurrentUser::currentUserId()}});
    if (!r.ok()) {
        LogUtils::e(QStringLiteral("追记删除失败: ") + r.error().message);
    }
}

}  // namespace

AppendRecordActions::AppendRecordActions(AppendRecordActionDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

QCoro::Task<bool> AppendRecordActions::deleteRecord(ContentBean& parent, ContentBean record) {
    const bool online = _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
    if (!online) {
        ToastUtil::showWaringToast(kOffline);
        co_return false;
    }
    QPointer<AppendRecordActions> self(this);
    // A full copy taken before the change; it is what gets shown again if the server refuses.
    const ContentBean before = parent;
    QList<ContentBean> kept;
    for (const ContentBean& r : parent.appendRecords) {
        if (r.unique_id != record.unique_id) {
            kept.append(r);
        }
    }
    parent.appendRecords = kept;
    showParent(parent, record);
    // Set on the coroutine's own copy of the record, so it goes into the request body without
    // touching the parent's list.
    record.status = -1;
    // Both conditions must hold: the upload has not succeeded and the row is still marked as newly
    // added. A failed record with another note status may be known to the server, so its delete
    // has to be sent.
    const bool neverSent = (record.isUploadSuccess == UploadStatusType::uploadFail ||
                            record.isUploadSuccess == UploadStatusType::notUpload) &&
                           record.noteStatus == BlockActiveType::add;
    if (neverSent) {
        deleteRow(record);
        co_return true;
    }
    SocketManagerUtil& socket = _deps.socket ? *_deps.socket : SocketManagerUtil::instance();
    const QString body = QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
    const SendRequestModel request =
        ScoketHepper::getSendRequestModel(QStringLiteral("update_status"), QStringLiteral("delete"), body);
    // The socket calls back exactly once: the answer, -1 unsent or -2 timed out.
    auto answered = std::make_shared<std::optional<int>>();
    QPointer<QTimer> wake = new QTimer(this);
    wake->setSingleShot(true);
    // The callback holds the shared result and a guarded timer pointer, not this object, so an
    // answer that comes after the object is gone writes to live memory and skips the timer.
    socket.sendMessage(request, [answered, wake](const SendResponseModel& answer) {
        *answered = answer.code.value_or(-1);
        if (wake) {
            // Starting with 0 wakes the coroutine from the event loop, not from inside the
            // socket's callback.
            wake->start(0);
        }
    });
    SendPointManager::sendPointActionType(PointActionType::appendRecordSureDelete);
    // The callback may already have run inside sendMessage(). The result is there then, and no
    // wait is needed.
    if (!answered->has_value()) {
        co_await qCoro(wake.data(), &QTimer::timeout);
    }
    if (wake) {
        wake->deleteLater();
    }
    if (answered->value_or(-1) == 200) {
        deleteRow(record);
        co_return true;
    }
    ToastUtil::showWaringToast(kFailed);
    // Refused or unanswered: the record is still there, so the parent shows it again.
    if (self) {
        // The saved copy is shown, not `parent`: that reference belongs to the caller and is not
        // touched after the wait.
        showParent(before, record);
    }
    co_return false;
}

// Vault records go to the safety box list, others to the main one. Without the matching list
// nothing is shown.
void AppendRecordActions::showParent(const ContentBean& parent, const ContentBean& record) {
    if (record.isVault.value_or(0) == 1) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(parent, true);
        }
    } else if (_deps.mainVM) {
        _deps.mainVM->hostUpdateContentListItem(parent);
    }
}

}  // namespace vorlen::notes
