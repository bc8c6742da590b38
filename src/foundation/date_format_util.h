#pragma once

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

#include "foundation/clock.h"

namespace vorlen {

/// Locale-free formatting of dates and second counts: Western digits, fixed separators.
/// Date-times are formatted in whatever time zone the caller holds them.
class DateFormatUtil final {
public:
    /// 2024-03-05
    [[nodiscard]] static QString formatYMD(const QDateTime& dateTime);
    /// 2024-03-05 09:07
    [[nodiscard]] static QString formatYMDHM(const QDateTime& dateTime);
    /// 2024-03-05 09:07:02
    [[nodiscard]] static QString formatYMDHMS(const QDateTime& dateTime);
    /// 202403050907 (twelve digits, for file names)
    [[nodiscard]] static QString formatNoDivider(const QDateTime& dateTime);
    /// 20240305090702 (fourteen digits)
    [[nodiscard]] static QString formatJustNoDivider(const QDateTime& dateTime);
    /// "星期一" … "星期日"
    [[nodiscard]] static QString getWeekDay(const QDateTime& dateTime);
    /// mm:ss below one hour, otherwise hh:mm:ss (hours may have more digits). Negative counts
    /// show as 00:00.
    [[nodiscard]] static QString formatSeconds(qint64 seconds);
};

/// Minutes and seconds of a duration ("60:00" for exactly one hour); longer than one hour:
/// formatHMS. Fractions of a second are dropped; negative durations show as 00:00.
[[nodiscard]] QString formatMS(std::chrono::microseconds duration);
/// Hours, minutes and seconds of a duration, each at least two digits.
[[nodiscard]] QString formatHMS(std::chrono::microseconds duration);
/// Two-character field: negative → "00", 0–9 → "0" + digit, larger → the decimal text.
[[nodiscard]] QString toZeroFill(qint64 n);
/// The decimal text for positive numbers, the empty text otherwise.
[[nodiscard]] QString toRemoverZero(qint64 n);

namespace detail {
/// Waits for whatever is left of `minimumMs` since `startMs` (monotonic) on `clock`.
inline QCoro::Task<> waitRest(Clock& clock, qint64 startMs, qint64 minimumMs, QObject* context) {
    const qint64 left = minimumMs - (clock.monotonicMs() - startMs);
    if (left > 0) {
        co_await sleepFor(clock, left, context);
    }
}
}  // namespace detail

/// Completes with `task`'s value (or rethrows its failure) no sooner than `minimumMs` after
/// the call, timed on Clock::instance(), so that a loading state does not flash. When
/// `context` dies while waiting, the wait is dropped together with the coroutine.
template <typename T>
QCoro::Task<T> atLeast(QCoro::Task<T> task, QObject* context = nullptr, qint64 minimumMs = 1000) {
    Clock& clock = Clock::instance();
    const qint64 start = clock.monotonicMs();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await detail::waitRest(clock, start, minimumMs, context);
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        co_await detail::waitRest(clock, start, minimumMs, context);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(*value);
    }
}

}  // namespace vorlen
