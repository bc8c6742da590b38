/*
 * Replaces the single preview window each time a request gets through. A request runs in a fixed
 * order: load the images, work out the window size, close the old window, create the new one, then
 * apply the frame, centre, title and show steps. Each request takes a number from the gate, and
 * the number is checked again after the waits, because a newer request or the end of the manager
 * may come in between. The id of the window now kept is the state that requests share.
 */
#include "controls/media/image_preview_window_manager.h"

#include "foundation/event_names.h"
#include "foundation/local_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <exception>

namespace vorlen::controls {

ImagePreviewWindowManager::ImagePreviewWindowManager(SubWindowService* windows, EventBus* bus,
                                                     QObject* parent)
    : QObject(parent), _windows(windows), _bus(bus) {
    listenToWindowCalls();
}

// Without a bus this does nothing. It also runs on each open, and since the earlier listener is
// removed first, one call of a sub-window is handled once however many previews were opened.
void ImagePreviewWindowManager::listenToWindowCalls() {
    if (!_bus) {
        return;
    }
    if (_listener != 0) {
        offEvent(bus::multiWindowManager, _listener, *_bus);
    }
    _listener = onEvent(
        bus::multiWindowManager, this, [this](const QVariantMap& event) { onWindowCall(event); }, *_bus);
}

void ImagePreviewWindowManager::onWindowCall(const QVariantMap& event) {
    const QVariantMap call = event.value(QStringLiteral("call")).toMap();
    const QVariant argument = call.value(QStringLiteral("arguments"));
    // Only string messages sent as "onReceived" by window 1 go on. A missing sender id reads as 0
    // and is dropped here too.
    if (event.value(QStringLiteral("fromWindowId")).toLongLong() != 1 ||
        call.value(QStringLiteral("method")).toString() != QLatin1String("onReceived") ||
        argument.typeId() != QMetaType::QString) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(argument.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LogUtils::e(QStringLiteral("parse image preview ready message failed: ") +
                    (error.error != QJsonParseError::NoError ? error.errorString()
                                                             : QStringLiteral("not an object")));
    }
    // No call of the preview window needs an answer here: its requests go to the composer.
}

// Returns before the preview is up. Requests may therefore overlap, and the generation check in
// the steps below sorts them out.
void ImagePreviewWindowManager::open(Loader loader) {
    listenToWindowCalls();
    QCoro::connect(openAndWait(std::move(loader)), this, [] {});
}

QJsonObject ImagePreviewWindowManager::windowArguments(const QList<Media>& media, int index) {
    QJsonArray list;
    for (const Media& m : media) {
        list.append(m.toJson());
    }
    return {{QStringLiteral("args1"), QStringLiteral("Sub window")},
            {QStringLiteral("args2"), list},
            {QStringLiteral("currentIndex"), index}};
}

namespace {

// Outside the coroutine: braced initialiser lists inside a coroutine frame are not safe with GCC 12.
QList<QPair<QString, QJsonObject>> showSteps(QSizeF size) {
    // Sizes are rounded to whole pixels, so 812.6 x 540.2 becomes 813 x 540.
    const QJsonObject frame{{QStringLiteral("x"), 0},
                            {QStringLiteral("y"), 0},
                            {QStringLiteral("width"), qRound(size.width())},
                            {QStringLiteral("height"), qRound(size.height())}};
    // The order matters: "show" comes last, so the window is placed and titled before it becomes
    // visible.
    return {{QStringLiteral("frame"), frame},
            {QStringLiteral("centre"), QJsonObject()},
            {QStringLiteral("title"), QJsonObject{{QStringLiteral("title"), QString()}}},
            {QStringLiteral("show"), QJsonObject()}};
}

std::function<QCoro::Task<>()> stepAction(SubWindowService* windows, qint64 id,
                                          const QPair<QString, QJsonObject>& step) {
    // Everything is captured by value and the manager is not captured, so the action does not
    // depend on the list or the manager staying alive. The window service has to outlive it.
    return [windows, id, step]() { return windows->operate(id, step.first, step.second); };
}

}  // namespace

QCoro::Task<> ImagePreviewWindowManager::openAndWait(Loader loader) {
    try {
        co_await run(std::move(loader));
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("image preview open failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> ImagePreviewWindowManager::run(Loader loader) {
    QPointer<ImagePreviewWindowManager> self(this);
    // Taking the number makes earlier requests void at once, even if this one then loads nothing.
    const quint64 g = _gate.begin();
    std::optional<editor::ImagePreviewData> data;
    if (loader) {
        data = co_await loader();
    }
    if (!self || !_gate.isCurrent(g) || !data || data->media.isEmpty()) {
        co_return;  // an open preview stays as it is
    }
    // The media list is known to be non-empty here, so the clamped index can be used to read an
    // entry.
    const int index = clampPreviewIndex(data->index, int(data->media.size()));
    const QSizeF screen = co_await _windows->screenSize();
    if (!self || !_gate.isCurrent(g)) {
        co_return;
    }
    // A size delivered by the loader wins over the one the media entry carries. With neither, the
    // sizing gets no image size.
    std::optional<QSizeF> image;
    if (data->imageSize) {
        image = QSizeF(*data->imageSize);
    } else if (const auto own = editor::mediaImageSize(data->media.at(index))) {
        image = QSizeF(*own);
    }
    co_await replaceWindow(data->media, index, calculateWindowSize(image, screen), g);
}

QCoro::Task<> ImagePreviewWindowManager::replaceWindow(QList<Media> media, int index, QSizeF size,
                                                       quint64 generation) {
    QPointer<ImagePreviewWindowManager> self(this);
    // Copied out of the manager because a window may still have to be closed after the manager is
    // gone.
    SubWindowService* windows = _windows;
    // Every request that gets here closes the old window: the newest one needs that anyway.
    if (const std::optional<qint64> old = std::exchange(_window, std::nullopt)) {
        co_await windows->closeWindow(*old);
        if (!self) {
            co_return;
        }
    }
    if (!_gate.isCurrent(generation)) {
        co_return;
    }
    // No window id is recorded while creation runs, so a newer request cannot close this window.
    // The check after creation does that.
    const std::optional<qint64> created = co_await windows->createWindow(windowArguments(media, index));
    if (!created) {
        co_return;
    }
    if (!self || !_gate.isCurrent(generation)) {
        // This window was never recorded, so nobody else knows its id. Without this close it would
        // stay open beside the newer preview.
        co_await windows->closeWindow(*created);
        co_return;
    }
    // Recorded before the steps run, so a request arriving during them finds the window and closes
    // it.
    _window = created;
    co_await showWindow(*created, size, generation);
}

QCoro::Task<> ImagePreviewWindowManager::showWindow(qint64 id, QSizeF size, quint64 generation) {
    LogUtils::d(QStringLiteral("apply image preview window frame: %1x%2")
                    .arg(size.width(), 0, 'f', 1)
                    .arg(size.height(), 0, 'f', 1));
    SubWindowService* windows = _windows;
    const QList<QPair<QString, QJsonObject>> steps = showSteps(size);
    QPointer<ImagePreviewWindowManager> self(this);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!self) {
            co_return;
        }
        // A false answer means a newer request has taken over, and the remaining steps are
        // dropped.
        if (!co_await _gate.runIfCurrent(generation, stepAction(windows, id, steps.at(i)))) {
            co_return;
        }
    }
}

}  // namespace vorlen::controls
