#pragma once

#include "controls/media/image_preview_window_manager.h"

#include <QObject>
#include <QSet>

#include <functional>

namespace vorlen {

class WindowHub;

/// Sub-windows over the window hub (the image preview, the long-note window): processes whose operations
/// wait until the new process has proved itself on the channel.
class WindowHubWindowService final : public QObject, public controls::SubWindowService {
    Q_OBJECT

public:
    static constexpr int kConnectTimeoutMs = 15000;

    /// `screenSize`: the host's "getScreenSize" answer (an empty size when it gives none).
    WindowHubWindowService(WindowHub& hub, std::function<QSizeF()> screenSize, QObject* parent = nullptr);

    QCoro::Task<std::optional<qint64>> createWindow(QJsonObject arguments) override;
    QCoro::Task<> closeWindow(qint64 windowId) override;
    QCoro::Task<> operate(qint64 windowId, QString operation, QJsonObject params) override;
    QCoro::Task<QSizeF> screenSize() override;

Q_SIGNALS:
    void windowGone(qint64 windowId);

private:
    WindowHub& _hub;
    std::function<QSizeF()> _screenSize;
    QSet<qint64> _connected;
};

}  // namespace vorlen
