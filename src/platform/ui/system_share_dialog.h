#pragma once

#include "platform/system_share.h"

#include <QPointer>
#include <QWidget>

namespace vorlen::platform {

/// The share sheet of a desktop without one: a modal dialog showing the text with "复制", and
/// for a file "另存为…" to keep a copy of it.
class SystemShareDialog final : public SystemShare {
public:
    /// The dialogs stand over `window`.
    explicit SystemShareDialog(QWidget* window) : _window(window) {}

    QCoro::Task<bool> shareText(QString text) override;
    QCoro::Task<bool> shareFile(QString path, QString mimeType, QString text) override;

private:
    QCoro::Task<bool> run(QString text, QString path);

    QPointer<QWidget> _window;
};

}  // namespace vorlen::platform
