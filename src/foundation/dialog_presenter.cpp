/*
 * Passes dialog requests from code without UI knowledge to the one installed presenter. Both
 * DialogUtil forms pack their arguments into a CommonDialogOptions and hand it over; one awaits
 * the closing, the other returns without waiting. A presenter must be installed first, otherwise
 * the request is dropped and neither callback runs.
 */
#include "foundation/dialog_presenter.h"

namespace vorlen {
namespace {

// Not owned: whoever installs a presenter keeps it alive until another one or nullptr replaces it.
DialogPresenter* g_presenter = nullptr;

/// Keeps the presenter's task alive until the dialog closes, for the fire-and-forget form.
QCoro::Task<> showDetached(DialogPresenter* presenter, CommonDialogOptions options) {
    co_await presenter->showCommonDialog(std::move(options));
}

}  // namespace

DialogPresenter* DialogPresenter::instance() {
    return g_presenter;
}

void DialogPresenter::setInstance(DialogPresenter* presenter) {
    g_presenter = presenter;
}

QCoro::Task<> DialogUtil::showCommonDialog(QString content, std::function<void()> onConfirm,
                                           QString confirmText, QString title,
                                           std::function<void()> leftCallBack,
                                           std::optional<QColor> rightColor,
                                           std::optional<QColor> contentTextColor) {
    DialogPresenter* presenter = DialogPresenter::instance();
    if (!presenter) {
        co_return;
    }
    CommonDialogOptions options;
    options.title = std::move(title);
    options.content = std::move(content);
    // An empty text keeps the default label from CommonDialogOptions, so the button is never
    // blank.
    if (!confirmText.isEmpty()) {
        options.rightText = std::move(confirmText);
    }
    options.onConfirm = std::move(onConfirm);
    options.onCancel = std::move(leftCallBack);
    options.rightColor = rightColor;
    options.contentColor = contentTextColor;
    co_await presenter->showCommonDialog(std::move(options));
}

void DialogUtil::showCommonDialogOneButton(QString content, std::function<void()> onConfirm, QString title,
                                           bool barrierDismissible, QString rightText) {
    DialogPresenter* presenter = DialogPresenter::instance();
    if (!presenter) {
        return;
    }
    CommonDialogOptions options;
    options.title = std::move(title);
    options.content = std::move(content);
    // The cancel button is hidden, so no onCancel is set in this form.
    options.oneButton = true;
    options.barrierDismissible = barrierDismissible;
    if (!rightText.isEmpty()) {
        options.rightText = std::move(rightText);
    }
    options.onConfirm = std::move(onConfirm);
    // The returned task is dropped, so the caller gets no sign of when the dialog closes;
    // onConfirm is its only feedback.
    showDetached(presenter, std::move(options));
}

}  // namespace vorlen
