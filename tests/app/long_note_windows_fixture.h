// The long-note window's process run inside the test's process: its window, its end of the real
// window hub and its page, each operation of the main window carried out as the process does.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QWidget>

#include <memory>

#include "app/long_note_window.h"
#include "controls/media/image_preview_window_manager.h"
#include "long_note/ui/long_note_page.h"
#include "shell/window_hub.h"
#include "shell/window_hub_window_service.h"
#include "support/fake_clock.h"

namespace vorlen::test {

/// The window service with the long-note window's process run here: its window, its end of the
/// hub and its page, each operation of the main window carried out as the process does.
class InProcessLongNoteWindows final : public controls::SubWindowService {
public:
    explicit InProcessLongNoteWindows(WindowHub& hub)
        : _hub(hub), _real(hub, [] { return QSizeF(1920, 1080); }) {}
    ~InProcessLongNoteWindows() override { windows.clear(); }

    struct Window {
        std::unique_ptr<QWidget> widget;
        std::unique_ptr<WindowHubClient> client;
        std::unique_ptr<LongNoteWindowProcess> process;
    };

    QCoro::Task<std::optional<qint64>> createWindow(QJsonObject arguments) override {
        const WindowHub::Prepared prepared = _hub.prepareWindow(arguments);
        auto w = std::make_shared<Window>();
        w->widget = std::make_unique<QWidget>();
        w->client = std::make_unique<WindowHubClient>(prepared.id, prepared.environment);
        w->process = std::make_unique<LongNoteWindowProcess>(w->widget.get(), w->client.get(), &clock);
        Window* raw = w.get();
        const qint64 id = prepared.id;
        QObject::connect(raw->client.get(), &WindowHubClient::argumentsReceived, raw->widget.get(),
                         [raw](const QJsonObject& args) { raw->process->start(args); });
        QObject::connect(raw->client.get(), &WindowHubClient::operationReceived, raw->widget.get(),
                         [this, raw](const QString& op, const QJsonObject& p) {
                             ops.append(op);
                             if (op == QLatin1String("show")) {
                                 raw->widget->show();
                             } else if (op == QLatin1String("frame") || op == QLatin1String("resize")) {
                                 raw->widget->resize(p.value("width").toInt(800),
                                                     p.value("height").toInt(600));
                             }
                         });
        if (!raw->client->connectToHub().ok()) {
            co_return std::nullopt;
        }
        raw->client->requestArguments();
        windows.insert(id, w);
        last = id;
        co_return id;
    }
    /// The hub's "close" to a window it did not start is cut off with its socket: the window's
    /// closing steps run here, as the process runs them on that operation.
    QCoro::Task<> closeWindow(qint64 windowId) override {
        if (const auto w = windows.value(windowId); w && !closed.contains(windowId)) {
            w->process->close();
            w->widget->hide();
            closed.append(windowId);
        }
        co_await _real.closeWindow(windowId);
    }
    QCoro::Task<> operate(qint64 windowId, QString operation, QJsonObject params) override {
        co_await _real.operate(windowId, operation, params);
    }
    QCoro::Task<QSizeF> screenSize() override { co_return QSizeF(1920, 1080); }

    [[nodiscard]] long_note::LongNotePage* page(qint64 id) const {
        const auto w = windows.value(id);
        return w ? w->process->page() : nullptr;
    }

    /// The windows' short holds (the clipboard request's).
    test::FakeClock clock;
    QHash<qint64, std::shared_ptr<Window>> windows;
    QStringList ops;
    QList<qint64> closed;
    qint64 last = 0;

private:
    WindowHub& _hub;
    WindowHubWindowService _real;
};

}  // namespace vorlen::test
