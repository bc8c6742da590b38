#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/ui/window_card_popup.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace vorlen {

/// The small floating box that asks for a folder's name: a field of at most 20 characters and
/// "保存". It submits the trimmed name, closes on success or an unchanged name, and stays open
/// with the typed name after a failure. A click outside closes it without a change.
class FolderNameBox final : public controls::WindowCardPopup {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 20;
    using SubmitAction = std::function<QCoro::Task<bool>(const QString&)>;

    /// Opens under `anchor` (window coordinates) over `window`.
    FolderNameBox(QWidget* window, const QRect& anchor, SubmitAction submit,
                  std::optional<QString> initialName = std::nullopt);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QPushButton* saveButton() const { return _save; }
    [[nodiscard]] bool submitting() const { return _submitting; }

private:
    QCoro::Task<> handleSubmit();

    SubmitAction _submit;
    std::optional<QString> _initialName;
    QLineEdit* _field;
    QPushButton* _save;
    bool _submitting = false;
};

}  // namespace vorlen
