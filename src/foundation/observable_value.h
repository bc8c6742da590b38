#pragma once

#include <QtGlobal>

#include <functional>
#include <utility>
#include <vector>

namespace vorlen {

/// A holder of one value that tells its listeners when the value changes. After dispose() a
/// write is ignored, so late callbacks (a reply arriving after its page closed) are harmless.
template <typename T>
class ObservableValue final {
public:
    using Listener = std::function<void(const T&)>;
    using ListenerId = quint64;

    explicit ObservableValue(T initial = T{}) : _value(std::move(initial)) {}
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    [[nodiscard]] const T& value() const { return _value; }
    [[nodiscard]] bool isLive() const { return _live; }

    /// Stores `value` and notifies when it differs from the old one; ignored after dispose().
    void setValue(T value) {
        if (!_live || _value == value) {
            return;
        }
        _value = std::move(value);
        // A copy, so that listeners may add or remove listeners while being told.
        const std::vector<std::pair<ListenerId, Listener>> listeners = _listeners;
        for (const auto& [id, fn] : listeners) {
            if (!_live) {
                return;
            }
            fn(_value);
        }
    }

    ListenerId addListener(Listener listener) {
        if (!_live) {
            return 0;
        }
        const ListenerId id = _nextId++;
        _listeners.emplace_back(id, std::move(listener));
        return id;
    }

    void removeListener(ListenerId id) {
        std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
    }

    /// Marks the holder dead, then releases its listeners.
    void dispose() {
        _live = false;
        _listeners.clear();
    }

private:
    T _value;
    bool _live = true;
    ListenerId _nextId = 1;
    std::vector<std::pair<ListenerId, Listener>> _listeners;
};

}  // namespace vorlen
