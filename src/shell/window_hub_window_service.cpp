#include "shell/window_hub_window_service.h"

#include "foundation/local_log.h"
#include "shell/window_hub.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace vorlen {

namespace {

// Completes once: the awaited window event, or its time limit.
class OneShot final : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish() {
        if (!done) {
            done = true;
            Q_EMIT finished();
        }
    }
Q_SIGNALS:
    void finished();
};

}  // namespace

WindowHubWindowService::WindowHubWindowService(WindowHub& hub, std::function<QSizeF()> screenSize,
                                               QObject* parent)
    : QObject(parent), _hub(hub), _screenSize(std::move(screenSize)) {
    connect(&_hub, &WindowHub::windowConnected, this, [this](qint64 id) { _connected.insert(id); });
    connect(&_hub, &WindowHub::windowRemoved, this, [this](qint64 id) {
        _connected.remove(id);
        Q_EMIT windowGone(id);
    });
}

QCoro::Task<std::optional<qint64>> WindowHubWindowService::createWindow(QJsonObject arguments) {
    const Result<qint64> created = _hub.createWindow(arguments);
    if (!created.ok()) {
        LogUtils::e(QStringLiteral("create sub-window failed: ") + created.error().message);
        co_return std::nullopt;
    }
    co_return created.value();
}

QCoro::Task<> WindowHubWindowService::closeWindow(qint64 windowId) {
    auto gone = std::make_shared<OneShot>();
    _hub.closeWindow(windowId, [gone] { gone->finish(); });
    if (!gone->done) {
        co_await qCoro(gone.get(), &OneShot::finished);
    }
}

QCoro::Task<> WindowHubWindowService::operate(qint64 windowId, QString operation, QJsonObject params) {
    QPointer<WindowHubWindowService> self(this);
    if (!_connected.contains(windowId)) {
        // A new process needs a moment to prove itself; operations before that would be dropped.
        auto ready = std::make_shared<OneShot>();
        connect(&_hub, &WindowHub::windowConnected, ready.get(), [ready, windowId](qint64 id) {
            if (id == windowId) {
                ready->finish();
            }
        });
        connect(this, &WindowHubWindowService::windowGone, ready.get(), [ready, windowId](qint64 id) {
            if (id == windowId) {
                ready->finish();
            }
        });
        QTimer::singleShot(kConnectTimeoutMs, ready.get(), [ready] { ready->finish(); });
        co_await qCoro(ready.get(), &OneShot::finished);
        if (!self) {
            co_return;
        }
    }
    if (!_hub.operate(windowId, operation, params)) {
        LogUtils::w(QStringLiteral("sub-window operation dropped: ") + operation);
    }
}

QCoro::Task<QSizeF> WindowHubWindowService::screenSize() {
    co_return _screenSize ? _screenSize() : QSizeF();
}

}  // namespace vorlen

#include "window_hub_window_service.moc"
