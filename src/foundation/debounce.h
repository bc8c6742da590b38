#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorlen {

class Clock;

/// Leading-edge click throttle: the first click with a key runs and takes the key for one
/// second; clicks with the same key inside that second are dropped. Nothing in the program frees
/// a key early (only releaseAll(), for tests). UI thread only.
class Debouncer final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWindowMs = 1000;
    /// The key of the immediate form (the assistant's new-chat button).
    static inline const QString kImmediateKey = QStringLiteral("ai_add_btn");

    /// `clock` nullptr means Clock::instance() at each click.
    explicit Debouncer(Clock* clock = nullptr, QObject* parent = nullptr);

    /// The process-wide debouncer that the free functions below use.
    static Debouncer& instance();

    /// Takes `key` for one window when it is free and returns true; false while it is taken.
    [[nodiscard]] bool tryTake(const QString& key);
    [[nodiscard]] bool isTaken(const QString& key) const { return _taken.contains(key); }
    /// When the key was taken (ms since the epoch), for diagnostics.
    [[nodiscard]] std::optional<qint64> takenAt(const QString& key) const;

    /// `fn` itself when the key was free (it is now taken), or nothing while it is taken.
    template <typename F>
    [[nodiscard]] std::optional<std::decay_t<F>> click(const QString& key, F&& fn) {
        if (!tryTake(key)) {
            return std::nullopt;
        }
        return std::optional<std::decay_t<F>>(std::forward<F>(fn));
    }

    /// Calls `fn` right away when kImmediateKey is free (taking it), otherwise does nothing.
    void immediate(const std::function<void()>& fn);

    /// Frees every key now. For tests only: the process-wide debouncer outlives each test, and a
    /// key a test took must not drop the next test's first press. The program never calls it.
    void releaseAll();

private:
    struct Taken {
        qint64 atMs = 0;
        quint64 generation = 0;
    };
    [[nodiscard]] Clock& clock() const;

    Clock* _clock = nullptr;
    QHash<QString, Taken> _taken;
    // Bumped by releaseAll(): a window still pending from before frees nothing taken after.
    quint64 _generation = 0;
};

/// `fn` when `key` was free on the process-wide debouncer, otherwise nothing; the caller calls it.
template <typename F>
[[nodiscard]] std::optional<std::decay_t<F>> debouncerClick(F&& fn, const QString& key) {
    return Debouncer::instance().click(key, std::forward<F>(fn));
}

/// The immediate form on the process-wide debouncer, keyed "ai_add_btn".
inline void debouncer(const std::function<void()>& fn) {
    Debouncer::instance().immediate(fn);
}

}  // namespace vorlen
