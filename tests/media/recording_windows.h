/*
 * Answers window calls from memory, so a test can read what was asked for. Ids come from a
 * counter; `open` follows creation and closing, while `created`, `closed` and `ops` only grow.
 */
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSize>
#include <QStringList>

#include <qcoro/qcorotimer.h>

#include "controls/media/image_preview_window_manager.h"

namespace vorlen::controls::test {

/// The window service of the other processes: each call is recorded; creation and closing take
/// a little while, as calls into another process do.
class RecordingWindows final : public SubWindowService {
public:
    QCoro::Task<std::optional<qint64>> createWindow(QJsonObject arguments) override {
        // Counted before the wait, whereas the id, `created` and `open` change after it: a test
        // can catch a creation in flight, and ids follow the order in which the waits end.
        ++creating;
        co_await QCoro::sleepFor(std::chrono::milliseconds(createDelayMs));
        const qint64 id = nextId++;
        created.append(std::make_pair(id, arguments));
        open.append(id);
        co_return id;
    }
    QCoro::Task<> closeWindow(qint64 id) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        open.removeAll(id);
        closed.append(id);
    }
    QCoro::Task<> operate(qint64 id, QString operation, QJsonObject params) override {
        ops.append(QStringLiteral("%1:%2").arg(id).arg(operation));
        if (operation == QLatin1String("frame")) {
            // A later frame replaces the earlier one, so just the last size per id remains; a
            // missing width or height reads as 0.
            frames.insert(id, QSize(params.value("width").toInt(), params.value("height").toInt()));
        }
        co_return;
    }
    QCoro::Task<QSizeF> screenSize() override { co_return screen; }

    QSizeF screen{1920, 1080};
    int createDelayMs = 20;
    int creating = 0;  // creations begun
    qint64 nextId = 1;
    QList<std::pair<qint64, QJsonObject>> created;
    QList<qint64> open;
    QList<qint64> closed;
    QStringList ops;
    QHash<qint64, QSize> frames;
};

}  // namespace vorlen::controls::test
