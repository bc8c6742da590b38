#include "foundation/event_bus.h"

#include "foundation/local_log.h"

#include <algorithm>
#include <exception>

namespace vorlen {

EventBus& EventBus::instance() {
    static EventBus bus;
    return bus;
}

EventBus::ListenerId EventBus::on(const QString& name, Listener listener) {
    return add(name, std::move(listener), nullptr);
}

EventBus::ListenerId EventBus::on(const QString& name, QObject* context, Listener listener) {
    return add(name, std::move(listener), context);
}

EventBus::ListenerId EventBus::add(const QString& name, Listener listener, QObject* context) {
    std::shared_ptr<List>& list = _lists[name];
    if (!list) {
        list = std::make_shared<List>();
    }
    const ListenerId id = _nextId++;
    list->push_back(Entry{id, std::move(listener), QPointer<QObject>(context), context != nullptr});
    return id;
}

void EventBus::off(const QString& name, ListenerId id) {
    auto it = _lists.find(name);
    if (it == _lists.end() || !it.value()) {
        return;
    }
    List& list = *it.value();
    auto pos = std::find_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; });
    if (pos != list.end()) {
        list.erase(pos);
    }
}

void EventBus::off(const QString& name) {
    // An emission in progress keeps its own reference to the old list and finishes on it.
    _lists.remove(name);
}

void EventBus::emit(const QString& name, const QVariant& payload) {
    const auto it = _lists.constFind(name);
    if (it == _lists.constEnd() || !it.value()) {
        return;
    }
    const std::shared_ptr<List> list = it.value();
    // The length is taken once: listeners appended during this emission sit above it and are
    // not called; a listener removing itself only shifts the ones already called.
    for (auto i = static_cast<qsizetype>(list->size()) - 1; i >= 0; --i) {
        if (i >= static_cast<qsizetype>(list->size())) {
            continue;  // Listeners were removed above this position while emitting.
        }
        const Entry entry = (*list)[static_cast<size_t>(i)];
        if (entry.hasContext && entry.context.isNull()) {
            off(name, entry.id);
            continue;
        }
        try {
            entry.fn(payload);
        } catch (const std::exception& error) {
            LogUtils::e(QStringLiteral("EventBus: a listener of \"%1\" threw: %2")
                            .arg(name, QString::fromUtf8(error.what())));
        } catch (...) {
            LogUtils::e(QStringLiteral("EventBus: a listener of \"%1\" threw").arg(name));
        }
    }
}

void EventBus::clear() {
    _lists.clear();
}

int EventBus::listenerCount(const QString& name) const {
    const auto it = _lists.constFind(name);
    return it == _lists.constEnd() || !it.value() ? 0 : static_cast<int>(it.value()->size());
}

}  // namespace vorlen
