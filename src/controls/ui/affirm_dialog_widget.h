#pragma once

#include <functional>

#include "controls/ui/counted_dialog.h"

class QLabel;
class QAbstractButton;

namespace vorlen::controls {

/// Asks to confirm an action (as a rule a deletion). "取消" runs the cancel callback when one is
/// given, else closes; the confirm button runs the confirm callback, which closes the dialog
/// itself when it wants to; the close icon closes without a callback.
class AffirmDialogWidget final : public CountedDialog {
    Q_OBJECT
public:
    AffirmDialogWidget(QWidget* window, const QString& title, const QString& content,
                       const QString& confirmText, std::function<void()> onCancel,
                       std::function<void()> onConfirm, DialogCounter* counter = nullptr);

    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    [[nodiscard]] QLabel* contentLabel() const { return _content; }
    [[nodiscard]] QAbstractButton* closeButton() const { return _close; }
    [[nodiscard]] QAbstractButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QAbstractButton* confirmButton() const { return _confirm; }

private:
    QLabel* _title = nullptr;
    QLabel* _content = nullptr;
    QAbstractButton* _close = nullptr;
    QAbstractButton* _cancel = nullptr;
    QAbstractButton* _confirm = nullptr;
};

}  // namespace vorlen::controls
