#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace vorlen {

/// The times of the start-up road, for measuring it: each mark prints one line
/// "vorlen-startup <ms since main> <what>" to stderr, only when VORLEN_STARTUP_TIMES=1 asks for it.
class StartUpTimeline final {
public:
    static constexpr const char* kEnvironmentVariable = "VORLEN_STARTUP_TIMES";

    /// Starts the clock now; prints nothing unless `enabled`.
    explicit StartUpTimeline(bool enabled);
    /// Whether the process environment asks for the times.
    [[nodiscard]] static bool requestedByEnvironment();

    void mark(const QString& what) const;
    [[nodiscard]] bool enabled() const { return _enabled; }

    /// From now for `forMs`, the UI thread's turns: the largest gap between two runs of a zero
    /// timer (which keeps the thread spinning meanwhile), then one line "vorlen-turns
    /// longest_ms=<ms> over_16ms=<n> at_ms=<ms after the start of the watch>". Nothing unless enabled.
    void watchTurns(QObject* parent, int forMs) const;

private:
    QElapsedTimer _clock;
    bool _enabled = false;
};

/// Work that must not delay the first painted page: held until the watched widget has painted
/// once while `ready` says it shows what it should (the first notes), then run in order. Work
/// added after that runs at the next turn of the event loop.
class AfterFirstPaint final : public QObject {
    Q_OBJECT

public:
    explicit AfterFirstPaint(QObject* parent = nullptr);

    static constexpr int kMaxWaitMs = 3000;

    /// Watches `target`'s paint events; `ready` (may be empty) decides whether a paint counts.
    /// Without a counted paint within `maxWaitMs` the held work runs anyway.
    void watch(QObject* target, std::function<bool()> ready = {}, int maxWaitMs = kMaxWaitMs);
    /// Runs `work` after the first counted paint (at once when it has happened).
    void later(QString name, std::function<void()> work);
    /// Counts the first paint as done now (no page to wait for, or a time limit passed).
    void release();
    [[nodiscard]] bool released() const { return _released; }

Q_SIGNALS:
    /// After the first counted paint reached the screen, before the held work runs.
    void firstPaint();
    /// After one piece of held work ran (its name), for the start-up times.
    void ran(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Work {
        QString name;
        std::function<void()> run;
    };
    void runHeld();

    QPointer<QObject> _target;
    std::function<bool()> _ready;
    std::vector<Work> _held;
    bool _released = false;
    bool _painted = false;
};

}  // namespace vorlen
