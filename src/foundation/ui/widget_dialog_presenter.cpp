/*
 * Opens a CommonDialog over the presenter's window and suspends the caller until it finishes; when
 * the window is gone, the coroutine completes at once and creates no dialog.
 */
#include "foundation/ui/widget_dialog_presenter.h"

#include "foundation/ui/common_dialog.h"
#include "foundation/ui/dialog_finished.h"

namespace vorlen {

WidgetDialogPresenter::WidgetDialogPresenter(QWidget* window) : _window(window) {}

QCoro::Task<> WidgetDialogPresenter::showCommonDialog(CommonDialogOptions options) {
    if (!_window) {
        co_return;
    }
    QPointer<CommonDialog> dialog = new CommonDialog(std::move(options), _window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _current = dialog;
    dialog->open();
    co_await DialogFinished(dialog);
}

}  // namespace vorlen
