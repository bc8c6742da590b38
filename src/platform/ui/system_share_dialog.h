#pragma once

#include "platform/system_share.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::platform {

/// The share sheet of a desktop without one: a modal dialog showing the text with "复制", and
/// for a file "另存为…" to keep a copy of it.
class SystemShareDialog final : public SystemShare {
public:
    /// Where "另存为…" keeps the copy: the chosen path for a suggested name, none when cancelled.
    using ChooseTarget = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
    /// Whether an existing file may be replaced: true to replace, none or false to keep it.
    using ConfirmReplace = std::function<QCoro::Task<std::optional<bool>>(QString fileName)>;

    /// The dialogs stand over `window`; without `chooseTarget` a file offers no "另存为…".
    explicit SystemShareDialog(QWidget* window, ChooseTarget chooseTarget = {},
                               ConfirmReplace confirmReplace = {})
        : _window(window),
          _chooseTarget(std::move(chooseTarget)),
          _confirmReplace(std::move(confirmReplace)) {}

    QCoro::Task<bool> shareText(QString text) override;
    QCoro::Task<bool> shareFile(QString path, QString mimeType, QString text) override;

private:
    QCoro::Task<bool> run(QString text, QString path);

    QPointer<QWidget> _window;
    ChooseTarget _chooseTarget;
    ConfirmReplace _confirmReplace;
};

}  // namespace vorlen::platform
