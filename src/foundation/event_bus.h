#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace vorlen {

/// In-process notifications by name with at most one payload. Listeners of a name run
/// synchronously, last registered first. Each window process has its own bus.
class EventBus final {
public:
    using Listener = std::function<void(const QVariant& payload)>;
    /// Names one registration; the same function registered twice has two ids.
    using ListenerId = quint64;

    /// The process-wide bus.
    static EventBus& instance();

    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    /// Appends `listener` to the list of `name`.
    ListenerId on(const QString& name, Listener listener);
    /// As above; the listener is dropped once `context` is destroyed, so it never runs on a dead
    /// object.
    ListenerId on(const QString& name, QObject* context, Listener listener);
    /// Removes that one registration of `name`.
    void off(const QString& name, ListenerId id);
    /// Removes every listener of `name`.
    void off(const QString& name);
    /// Calls the listeners of `name` with `payload`, last registered first. A listener added
    /// meanwhile is not called by this emission; one that throws is logged and the rest still run.
    void emit(const QString& name, const QVariant& payload = {});
    /// Removes every name and listener.
    void clear();

    [[nodiscard]] int listenerCount(const QString& name) const;

private:
    struct Entry {
        ListenerId id = 0;
        Listener fn;
        QPointer<QObject> context;
        bool hasContext = false;
    };
    using List = std::vector<Entry>;

    ListenerId add(const QString& name, Listener listener, QObject* context);

    QHash<QString, std::shared_ptr<List>> _lists;
    ListenerId _nextId = 1;
};

/// The process-wide bus, as the rest of the code names it.
inline EventBus& eventBus() {
    return EventBus::instance();
}

}  // namespace vorlen
