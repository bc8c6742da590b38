#pragma once

#include <QDateTime>

#include <functional>

namespace vorlen::db::theme_clock {

/// The server-corrected clock the theme rows' "updated_at" is stamped with (`ThemeHelper`'s
/// `setCorrectedClock` and `correctedNow` answer the same); the local clock until one is set.
void setCorrectedClock(std::function<qint64()> nowMs);
[[nodiscard]] QDateTime correctedNow();

}  // namespace vorlen::db::theme_clock
