#pragma once

#include <QPointer>
#include <QWidget>

#include "foundation/dialog_presenter.h"

namespace vorlen {

class CommonDialog;

/// DialogPresenter that shows CommonDialog over one window.
class WidgetDialogPresenter final : public DialogPresenter {
public:
    explicit WidgetDialogPresenter(QWidget* window);
    QCoro::Task<> showCommonDialog(CommonDialogOptions options) override;

    /// The dialog currently open (the latest one), for tests; nullptr when none.
    [[nodiscard]] CommonDialog* currentDialog() const { return _current; }

private:
    QPointer<QWidget> _window;
    QPointer<CommonDialog> _current;
};

}  // namespace vorlen
