/*
 * Asks before an append record is deleted and, once confirmed, starts the delete as a detached
 * coroutine. Offline it shows a toast and opens nothing. The confirm callback works on copies
 * taken when the dialog was made, so the caller's notes and deps may be gone by the click.
 */
#include "notes/composer/append/ui/append_record_delete.h"

#include <QPointer>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/composer/append/append_record_actions.h"

namespace vorlen::notes {

controls::AffirmDialogWidget* confirmAppendRecordDelete(QWidget* window, const ContentBean& parent,
                                                        const ContentBean& record,
                                                        const AppendRecordCardDeps& deps) {
    // Without an `online` callback the state counts as online.
    const bool online = deps.online ? deps.online() : true;
    if (!online) {
        ToastUtil::showWaringToast(AppendRecordActions::kOffline);
        return nullptr;
    }
    // The callback must close a dialog that does not exist yet when the lambda is built, so it
    // shares a holder that is filled right after construction.
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    QPointer<AppendRecordActions> actions = deps.actions;
    auto changed = deps.parentChanged;
    auto* dialog = new controls::AffirmDialogWidget(
        window, QStringLiteral("删除"), AppendRecordCardRules::kDeleteText, QStringLiteral("确定删除"), {},
        [holder, actions, changed, parent, record] {
            if (*holder) {
                (*holder)->accept();
            }
            if (!actions) {
                return;
            }
            // The values go in as parameters because the coroutine frame copies those. Captures
            // would stay in the lambda object, which is gone once this statement ends.
            [](QPointer<AppendRecordActions> actions, std::function<void(const ContentBean&)> changed,
               ContentBean parent, ContentBean record) -> QCoro::Task<> {
                // Started but not yet awaited: deleteRecord runs to its first suspension, and then
                // the frame's own `parent` is passed to `changed`.
                QCoro::Task<bool> deleting = actions->deleteRecord(parent, record);
                // The parent changes at once (before the peer answers).
                if (changed) {
                    changed(parent);
                }
                co_await std::move(deleting);
            }(actions, changed, parent, record);
        },
        deps.dialogs);
    *holder = dialog;
    SendPointManager::sendPointActionType(PointActionType::appendRecordSureDelete);
    dialog->show();
    return dialog;
}

}  // namespace vorlen::notes
