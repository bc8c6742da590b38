#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

#include "controls/ui/counted_dialog.h"

class QLabel;
class QAbstractButton;

namespace vorlen::controls {

/// Asks whether an existing file of the same name is replaced: "替换" closes it accepted,
/// "取消" rejected; a click outside or Esc does nothing.
class FileExistDialog final : public CountedDialog {
    Q_OBJECT
public:
    FileExistDialog(QWidget* window, const QString& fileName, DialogCounter* counter = nullptr);

    [[nodiscard]] QLabel* questionLabel() const { return _question; }
    [[nodiscard]] QAbstractButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QAbstractButton* replaceButton() const { return _replace; }

    /// Shows the dialog over `window` (null: the active window): true for "替换", false for "取消", none when
    /// it went otherwise (its window closed).
    static QCoro::Task<std::optional<bool>> ask(QWidget* window, QString fileName);
    /// Makes `FileSelectHelper::showExistDialog` ask with this dialog over `window` (null: the
    /// window active when it asks).
    static void install(QWidget* window);

private:
    QLabel* _question = nullptr;
    QAbstractButton* _cancel = nullptr;
    QAbstractButton* _replace = nullptr;
};

}  // namespace vorlen::controls
