#pragma once

#include "controls/ui/counted_dialog.h"

class QAbstractButton;

namespace vorlen::controls {

/// The framed page behind dialogs (quote list, long-note edit, share, import, big image): a
/// close icon at the top right over the caller's content; counted as an open dialog.
class ShowBasePage final : public CountedDialog {
    Q_OBJECT
public:
    static constexpr int kFaceRadius = 12;

    ShowBasePage(QWidget* window, QWidget* child, bool centerChild, bool tapOutsideToClose,
                 DialogCounter* counter = nullptr);
    [[nodiscard]] QAbstractButton* closeButton() const { return _close; }

private:
    QAbstractButton* _close = nullptr;
};

}  // namespace vorlen::controls
