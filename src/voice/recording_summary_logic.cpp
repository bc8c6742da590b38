/*
 * Keeps the left column's share of the split width within limits. The ratio is read once at
 * construction, drags and layouts change it through clampLeftWidth and setRatio, and only
 * savePanelRatio stores it.
 */
#include "voice/recording_summary_logic.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

#include "foundation/key_value_store.h"

namespace vorlen {

RecordingSummaryLogic::RecordingSummaryLogic(KeyValueStore* store, QObject* parent)
    : QObject(parent), _store(store), _ratio(readRatio(store)) {}

double RecordingSummaryLogic::readRatio(const KeyValueStore* store) {
    if (!store) {
        return kDefaultRatio;
    }
    const QJsonValue v = store->get(kRatioKey);
    if (!v.isDouble()) {
        return kDefaultRatio;
    }
    const double r = v.toDouble();
    // A whole number is no ratio, even where it would lie in range.
    if (r == std::floor(r) || r < 0.3 || r > 0.64) {
        return kDefaultRatio;
    }
    return r;
}

// The pixel floor decides up to a width of 1100: 1000 gives 330, 2000 gives 600.
double RecordingSummaryLogic::minLeft(double total) {
    return std::max(0.3 * total, kMinLeft);
}

// Never below the minimum, as std::clamp needs: at 500, 0.64 gives 320, so both limits are 330.
double RecordingSummaryLogic::effectiveMaxLeft(double total) {
    return std::max(0.64 * total, minLeft(total));
}

double RecordingSummaryLogic::clampLeftWidth(double total, double width) {
    return std::clamp(width, minLeft(total), effectiveMaxLeft(total));
}

void RecordingSummaryLogic::setRatio(double r) {
    if (r == _ratio) {
        return;
    }
    _ratio = r;
    Q_EMIT panelRatioChanged(r);
}

void RecordingSummaryLogic::updatePanelRatioFromDrag(double total, double dx) {
    if (total <= 0) {
        return;
    }
    // The drag starts from the visible width: at 1000 with ratio 0.3, a drag of 20 goes from 330
    // to 350.
    setRatio(clampLeftWidth(total, clampLeftWidth(total, _ratio * total) + dx) / total);
}

void RecordingSummaryLogic::savePanelRatio() {
    if (_store) {
        _store->put(kRatioKey, _ratio);
    }
}

void RecordingSummaryLogic::syncPanelRatioToClampedWidthIfNeeded(double total) {
    if (total <= 0) {
        return;
    }
    if (_synced && std::abs(total - _lastSyncedWidth) < 0.5) {
        return;
    }
    const double clamped = clampLeftWidth(total, _ratio * total);
    // The tolerance keeps rounding errors from emitting a change.
    if (std::abs(_ratio * total - clamped) > 0.01) {
        setRatio(clamped / total);
    }
    _lastSyncedWidth = total;
    _synced = true;
}

}  // namespace vorlen
