#pragma once

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace vorlen {

/// A value that is set once and awaited by any number of coroutines; every waiter resumes
/// with a copy when it is set (also those that arrive later). Awaiters hold it by sharing, so
/// the setter may go away first.
template <class T>
class OneShot {
public:
    OneShot() : _s(std::make_shared<State>()) {}

    /// Sets the value once; later calls do nothing. Returns whether this call set it.
    bool set(T value) const {
        if (_s->done) {
            return false;
        }
        _s->done = true;
        _s->value = std::move(value);
        auto waiters = std::exchange(_s->waiters, {});
        for (auto h : waiters) {
            h.resume();
        }
        return true;
    }
    [[nodiscard]] bool done() const { return _s->done; }
    [[nodiscard]] const T& value() const { return _s->value; }

    struct Awaiter {
        std::shared_ptr<typename OneShot::State> s;
        [[nodiscard]] bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) { s->waiters.push_back(h); }
        T await_resume() const { return s->value; }
    };
    Awaiter operator co_await() const { return Awaiter{_s}; }

    struct State {
        bool done = false;
        T value{};
        std::vector<std::coroutine_handle<>> waiters;
    };

private:
    std::shared_ptr<State> _s;
};

}  // namespace vorlen
