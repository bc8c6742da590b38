#pragma once

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

/// What the common confirmation dialog shows and does.
struct CommonDialogOptions {
    QString title;
    QString content;
    QString leftText = QStringLiteral("取消");
    QString rightText = QStringLiteral("确定");
    /// Hides the cancel button and the divider beside it.
    bool oneButton = false;
    /// Whether a click outside the card or the escape key closes the dialog.
    bool barrierDismissible = true;
    /// Runs before the dialog closes.
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
    std::optional<QColor> rightColor;
    std::optional<QColor> contentColor;
};

/// Shows the common dialog for controllers; the UI installs WidgetDialogPresenter, tests a fake.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    /// Completes when the dialog has closed, by whichever way.
    virtual QCoro::Task<> showCommonDialog(CommonDialogOptions options) = 0;

    [[nodiscard]] static DialogPresenter* instance();
    static void setInstance(DialogPresenter* presenter);
};

/// The two shapes of the common dialog, through the installed presenter.
class DialogUtil final {
public:
    /// Cancel and confirm; completes when the dialog has closed (at once without a presenter).
    [[nodiscard]] static QCoro::Task<> showCommonDialog(
        QString content, std::function<void()> onConfirm, QString confirmText, QString title = {},
        std::function<void()> leftCallBack = {}, std::optional<QColor> rightColor = std::nullopt,
        std::optional<QColor> contentTextColor = std::nullopt);
    /// One acknowledging button ("确定" unless `rightText`); returns at once.
    static void showCommonDialogOneButton(QString content, std::function<void()> onConfirm, QString title,
                                          bool barrierDismissible = true, QString rightText = {});
};

}  // namespace vorlen
