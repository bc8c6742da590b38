#pragma once

#include <QString>

#include <functional>

#include "controls/ui/counted_dialog.h"

class QAbstractButton;
class QLineEdit;

namespace vorlen {
class ToastNotifier;
}

namespace vorlen::tags {

/// Asks for the name the selected tags are merged into. "合并" trims the text at both ends
/// (inner spaces stay), refuses an empty name with a toast, else closes and hands it on.
class MergeTagDialog final : public controls::CountedDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    MergeTagDialog(QWidget* window, ToastNotifier* toasts, std::function<void(const QString&)> onConfirm);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QAbstractButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QAbstractButton* mergeButton() const { return _merge; }
    [[nodiscard]] QAbstractButton* closeButton() const { return _close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleMerge();
    void updateFrame();

    ToastNotifier* _toasts;
    std::function<void(const QString&)> _onConfirm;
    QLineEdit* _field = nullptr;
    QAbstractButton* _cancel = nullptr;
    QAbstractButton* _merge = nullptr;
    QAbstractButton* _close = nullptr;
};

}  // namespace vorlen::tags
