/*
 * Sends the retry and close requests for one note's file summary and mirrors an accepted answer
 * into the stored note. Each action is a coroutine that raises its own flag, awaits the server,
 * writes the new status through updateLocalStatus and lowers the flag. A successful write emits
 * statusWritten, while the flags report through their own signals.
 */
#include "notes/cards/file_summary_actions.h"

#include <QPointer>

#include "db/db_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::notes::cards {

FileSummaryActions::FileSummaryActions(Deps deps, QString uniqueId, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _uniqueId(std::move(uniqueId)) {}

void FileSummaryActions::setRetrying(bool on) {
    if (_retrying != on) {
        _retrying = on;
        Q_EMIT retryingChanged();
    }
}

void FileSummaryActions::setClosing(bool on) {
    if (_closing != on) {
        _closing = on;
        Q_EMIT closingChanged();
    }
}

QCoro::Task<> FileSummaryActions::retrySummary() {
    if (_uniqueId.isEmpty()) {
        ToastUtil::showErrorToast(QStringLiteral("笔记ID为空"));
        co_return;
    }
    // The flag is raised before the await, so a second call during the request ends here without
    // sending anything.
    if (_retrying) {
        co_return;
    }
    // This object can be destroyed while the request runs. After the await no member may be
    // touched until the pointer is tested, which is why that exit does not lower the flag either.
    QPointer<FileSummaryActions> self = this;
    setRetrying(true);
    QJsonObject body;
    body.insert(QLatin1String("unique_id"), _uniqueId);
    const APIResponse<> answer = co_await VlApiExt::request(
        endpoint(VLApi::retryFileAiSummary), QJsonValue(body), QUrlQuery(), RequestOptions(), _deps.client);
    if (!self) {
        co_return;
    }
    // Either sign of success is enough. The toast reports the server's acceptance; a failed local
    // write is only logged by updateLocalStatus and does not change it.
    if (answer.code == 200 || answer.status) {
        (void)updateLocalStatus(1);
        ToastUtil::showSuccessToast(QStringLiteral("已重新发起总结"));
    } else if (answer.msg.isEmpty() || answer.msg == QStringLiteral("未知错误")) {
        // No answer of the server's own (transport failure): a message of ours.
        LogUtils::e(QStringLiteral("重试文件总结失败: ") + QString::number(answer.code));
        ToastUtil::showErrorToast(QStringLiteral("网络错误，请稍后重试"));
    } else {
        ToastUtil::showErrorToast(answer.msg);
    }
    setRetrying(false);
}

QCoro::Task<> FileSummaryActions::closeSummary() {
    if (_uniqueId.isEmpty() || _closing) {
        co_return;
    }
    QPointer<FileSummaryActions> self = this;
    setClosing(true);
    QJsonObject body;
    body.insert(QLatin1String("unique_id"), _uniqueId);
    const APIResponse<> answer = co_await VlApiExt::request(
        endpoint(VLApi::closeFileSummary), QJsonValue(body), QUrlQuery(), RequestOptions(), _deps.client);
    if (!self) {
        co_return;
    }
    // Status 4 is stored only after the server agrees; on a refusal the stored status stays as it
    // was and the user sees no message.
    if (answer.code == 200 || answer.status) {
        (void)updateLocalStatus(4);
    } else {
        LogUtils::w(QStringLiteral("关闭文件总结失败: ") + answer.msg);
    }
    setClosing(false);
}

Result<void> FileSummaryActions::updateLocalStatus(int status) {
    if (_uniqueId.isEmpty() || !_deps.store) {
        return Result<void>::failure(ErrorCode::kInvalid, QStringLiteral("no note"));
    }
    // Both keys must match, so a row with the same note id under another user is not changed.
    const db::DbResult written = _deps.store->updateByFields(
        QStringLiteral("TABLE_NOTE_LIST"), db::RowMap{{"unique_id", _uniqueId}, {"userId", _deps.userId}},
        db::RowMap{{"file_summary_status", status}});
    if (!written.ok()) {
        LogUtils::e(QStringLiteral("更新本地文件总结状态失败: ") + written.error().message);
        return written;
    }
    // Emitted after the write has succeeded, so a listener that reads the store finds the new
    // status.
    Q_EMIT statusWritten(status);
    return Result<void>::success();
}

}  // namespace vorlen::notes::cards
