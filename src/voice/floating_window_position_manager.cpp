/*
 * Loads and stores the pill's resting place as two numbers in a key-value store, and falls back to
 * fixed defaults when there is no store or no usable pair.
 */
#include "voice/floating_window_position_manager.h"

#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

namespace vorlen {

FloatingWindowPositionManager::Position FloatingWindowPositionManager::getSavedPosition(
    const KeyValueStore* store) {
    if (!store) {
        return {};
    }
    const QJsonValue top = store->get(kTopKey, kDefaultTop);
    const QJsonValue right = store->get(kRightKey, kDefaultRight);
    // One bad value discards the other too: a stored top of 250 beside a text for right gives 100
    // and 16, not 250 and 16.
    if (!top.isDouble() || !right.isDouble()) {
        LogUtils::d(QStringLiteral("FloatingWindowPositionManager: 恢复位置失败，使用默认值 - not a number"));
        return {};
    }
    return {top.toDouble(), right.toDouble()};
}

void FloatingWindowPositionManager::savePosition(KeyValueStore* store, double top, double right) {
    if (!store) {
        LogUtils::d(QStringLiteral("FloatingWindowPositionManager: 保存位置失败 - no store"));
        return;
    }
    store->put(kTopKey, top);
    store->put(kRightKey, right);
}

}  // namespace vorlen
