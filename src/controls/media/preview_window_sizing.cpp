/*
 * Works out how large a picture preview window is and which picture index it may show, and holds
 * back work for a preview request that a newer one has replaced.
 */
#include "controls/media/preview_window_sizing.h"

#include <algorithm>

namespace vorlen::controls {

QSizeF calculateWindowSize(const std::optional<QSizeF>& image, const QSizeF& screen) {
    QSizeF maximum(720, 500);
    if (screen.width() > 0 && screen.height() > 0) {
        maximum = QSizeF(screen.width() * 0.8, screen.height() * 0.8);
    }
    const QSizeF minimum(std::min(720.0, maximum.width()), std::min(500.0, maximum.height()));
    if (!image || image->width() <= 0 || image->height() <= 0) {
        return minimum;
    }
    // The 1.0 keeps small pictures at their own size. On a 1920 by 1080 screen the maximum is 1536
    // by 864, so a 4000 by 1000 picture scales by 0.384 to 1536 by 384, and the clamp then raises
    // the height to 500.
    const double scale =
        std::min({maximum.width() / image->width(), maximum.height() / image->height(), 1.0});
    return {std::clamp(image->width() * scale, minimum.width(), maximum.width()),
            std::clamp(image->height() * scale, minimum.height(), maximum.height())};
}

std::optional<QSizeF> estimateImageSizeFromAspect(const QSizeF& size) {
    if (size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    const double factor = 1200.0 / std::max(size.width(), size.height());
    return QSizeF(size.width() * factor, size.height() * factor);
}

int clampPreviewIndex(int index, int length) {
    if (length <= 0) {
        return 0;
    }
    return std::clamp(index, 0, length - 1);
}

QCoro::Task<bool> ImagePreviewRequestGate::runIfCurrent(quint64 generation,
                                                        std::function<QCoro::Task<>()> action) {
    if (!isCurrent(generation)) {
        co_return false;
    }
    // A newer begin() may run while the action is suspended, so the generation is compared again
    // afterwards.
    co_await action();
    co_return isCurrent(generation);
}

}  // namespace vorlen::controls
