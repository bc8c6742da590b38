#pragma once

#include "editor/media_hosts.h"

#include <QJsonObject>
#include <QObject>
#include <QSizeF>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

#include "controls/media/preview_window_sizing.h"

namespace vorlen {
class EventBus;
}

namespace vorlen::controls {

/// The multi-window support as the preview and long-note managers use it: sub-window processes of the main
/// window, driven by window operations.
class SubWindowService {
public:
    virtual ~SubWindowService() = default;
    /// Starts a preview window with `arguments` (they travel over the window channel); its id,
    /// or none when it could not be started.
    virtual QCoro::Task<std::optional<qint64>> createWindow(QJsonObject arguments) = 0;
    /// Completes once the window is gone (at once for one already gone).
    virtual QCoro::Task<> closeWindow(qint64 windowId) = 0;
    /// One operation on the window: "frame" {x, y, width, height}, "centre", "title" {title},
    /// "show".
    virtual QCoro::Task<> operate(qint64 windowId, QString operation, QJsonObject params) = 0;
    /// The screen's size from the host; an empty size when it answers nothing.
    virtual QCoro::Task<QSizeF> screenSize() = 0;
};

/// The main window's one way of showing images in a window of their own: at most one preview
/// window, replaced by each request; a newer request makes every older one void.
class ImagePreviewWindowManager final : public QObject, public editor::ImagePreviewOpener {
    Q_OBJECT

public:
    /// `bus`: where the window calls of the sub-windows arrive (none: they are not heard).
    explicit ImagePreviewWindowManager(SubWindowService* windows, EventBus* bus = nullptr,
                                       QObject* parent = nullptr);

    void open(Loader loader) override;
    /// The same, completing when the attempt has ended; it never fails to the caller.
    QCoro::Task<> openAndWait(Loader loader);

    /// The preview window this manager keeps, if any.
    [[nodiscard]] std::optional<qint64> windowId() const { return _window; }

    /// The preview window's arguments: {"args1": "Sub window", "args2": media, "currentIndex"}.
    [[nodiscard]] static QJsonObject windowArguments(const QList<Media>& media, int index);

private:
    /// One listener of the sub-windows' calls: the earlier one is removed first.
    void listenToWindowCalls();
    void onWindowCall(const QVariantMap& event);
    QCoro::Task<> run(Loader loader);
    QCoro::Task<> replaceWindow(QList<Media> media, int index, QSizeF size, quint64 generation);
    QCoro::Task<> showWindow(qint64 id, QSizeF size, quint64 generation);

    SubWindowService* _windows = nullptr;
    EventBus* _bus = nullptr;
    quint64 _listener = 0;
    ImagePreviewRequestGate _gate;
    std::optional<qint64> _window;
};

}  // namespace vorlen::controls
