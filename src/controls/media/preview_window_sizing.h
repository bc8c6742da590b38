#pragma once

#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// The preview window's size for a picture of `image` (absent or not positive: unknown) on a
/// screen of `screen` (not positive: unknown): 80 % of the screen at most, 720 by 500 at least
/// (never more than the maximum), pictures never enlarged, each side clamped on its own.
[[nodiscard]] QSizeF calculateWindowSize(const std::optional<QSizeF>& image, const QSizeF& screen);

/// A size of the same aspect whose longer side is 1200; none when a side is not positive.
[[nodiscard]] std::optional<QSizeF> estimateImageSizeFromAspect(const QSizeF& size);

/// `index` clamped to [0, length - 1]; 0 for an empty list.
[[nodiscard]] int clampPreviewIndex(int index, int length);

/// Makes the newest preview request the only one that may create or change a window.
class ImagePreviewRequestGate final {
public:
    /// The new request's generation.
    quint64 begin() { return ++_counter; }
    [[nodiscard]] bool isCurrent(quint64 generation) const { return generation == _counter; }
    /// False at once when `generation` is stale; otherwise runs `action` and tells whether the
    /// generation is still current afterwards.
    QCoro::Task<bool> runIfCurrent(quint64 generation, std::function<QCoro::Task<>()> action);

private:
    quint64 _counter = 0;
};

}  // namespace vorlen::controls
