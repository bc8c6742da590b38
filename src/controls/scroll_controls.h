#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// A notifier that can also notify without a change: `forceNotify` with an equal value tells
/// the listeners once, with a new value twice.
template <typename T>
class CustomValueNotifier final {
public:
    using Listener = std::function<void(const T&)>;
    explicit CustomValueNotifier(T value = T()) : _value(std::move(value)) {}
    [[nodiscard]] const T& value() const { return _value; }
    void setValue(T value) {
        if (value == _value) {
            return;
        }
        _value = std::move(value);
        notify();
    }
    void forceNotify(T value) {
        setValue(std::move(value));
        notify();
    }
    void addListener(Listener l) { _listeners.push_back(std::move(l)); }

private:
    void notify() {
        const auto listeners = _listeners;
        for (const auto& l : listeners) {
            l(_value);
        }
    }
    T _value;
    std::vector<Listener> _listeners;
};

namespace back_to_top {

/// Whether the back-to-top button shows: towards the end when the offset is more than 50 short
/// of the end, else when the offset is more than 50; hidden without an attached list.
[[nodiscard]] bool shown(std::optional<double> offset, std::optional<double> maxExtent, bool towardsEnd,
                         double threshold = 50);

}  // namespace back_to_top
}  // namespace vorlen::controls
