/*
 * Tracks which discovery feature is selected and whether the left menu is open, and tells
 * listeners by signal. The menu's state depends on the measured width of the right-hand area:
 * unfolding may widen the window through the injected callbacks, and a measurement that is too
 * small folds the menu again.
 */
#include "discovery/discovery_page_controller.h"

namespace vorlen::discovery {

QString featureTitle(DiscoveryFeature feature) {
    switch (feature) {
        case DiscoveryFeature::safetyBox:
            return QStringLiteral("保险柜");
        case DiscoveryFeature::books:
            return QStringLiteral("书籍");
        case DiscoveryFeature::themeRecord:
            return QStringLiteral("主题记录");
    }
    return {};
}

DiscoveryPageController::DiscoveryPageController(DiscoveryPageDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

void DiscoveryPageController::selectFeature(DiscoveryFeature feature) {
    _selected = feature;
    Q_EMIT featureSelected(static_cast<int>(feature));
}

void DiscoveryPageController::tapFeature(DiscoveryFeature feature) {
    selectFeature(feature);
    if (_deps.clickPoint) {
        _deps.clickPoint(feature);
    }
}

void DiscoveryPageController::changeLeft() {
    if (!_leftOpen) {
        // With a right-hand area of 400, 566 - 400 = 166 is missing and the window grows by 167.
        // The 566 equals the 200 of the menu plus the 366 minimum.
        const int missing = kOpenRightWidth - _rightSize.width();
        if (missing > 0 && _deps.windowSize && _deps.resizeWindow) {
            const QSize window = _deps.windowSize();
            _deps.resizeWindow(QSize(window.width() + missing + 1, window.height()));
        }
    }
    _leftOpen = !_leftOpen;
    Q_EMIT leftOpenChanged();
}

void DiscoveryPageController::onRightWidgetSizeChanged(const QSize& size) {
    _rightSize = size;
    // This only closes the menu; a later, wider measurement does not open it again.
    if (size.width() < kMinRightWidth && _leftOpen) {
        _leftOpen = false;
        Q_EMIT leftOpenChanged();
    }
}

}  // namespace vorlen::discovery
