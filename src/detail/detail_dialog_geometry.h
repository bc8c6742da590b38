#pragma once

#include <QRect>
#include <QSize>

namespace vorlen::detail {

/// Where the detail dialog's panel stands in a window of `window` (logical pixels): full screen
/// the whole window; floating 90 % of the width within 720..1800 and 85 % of the height within
/// 520..1200, centred with a margin of 24, and never larger than the window less that margin.
[[nodiscard]] QRect detailDialogRect(QSize window, bool fullscreen);

}  // namespace vorlen::detail
