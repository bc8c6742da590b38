/*
 * Keeps the home list order, the text scale and the two key settings in step with the key-value
 * store. The init() methods read the stored values and turn unknown ones into usable settings,
 * without writing them back. A changed list order takes effect first, then reloads the notes page
 * if needed, and is stored last.
 */
#include "shell/app_service.h"

#include "foundation/app_globals.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"

#include <cmath>

namespace vorlen {

namespace {
// Distances closer than this count as equal: 1.06 lies as far from 1.0 as from 1.12, though the
// doubles say otherwise in the last bit.
constexpr double kTieTolerance = 1e-9;
}  // namespace

bool AppStyles::sortsByEditTime(ListType type) {
    return type == ListType::updateNormalTimeDesc || type == ListType::updateReverseTimeDesc;
}

QString keyboardSetTypeName(editor::KeyboardSetType type) {
    return type == editor::KeyboardSetType::EnterAndShift ? QStringLiteral("enterAndShift")
                                                          : QStringLiteral("enter");
}

editor::KeyboardSetType getKeyboardSetTypeWithNameString(const QString& name) {
    return name == QStringLiteral("enterAndShift") ? editor::KeyboardSetType::EnterAndShift
                                                   : editor::KeyboardSetType::Enter;
}

double snapTextScale(double stored) {
    // NaN or an infinity would fail every comparison below and come out as the first preset, 0.84.
    if (!std::isfinite(stored)) {
        return 1.0;
    }
    double best = kTextScalePresets.front();
    double bestDistance = std::abs(stored - best);
    // Only a clearly smaller distance replaces the best so far, so on a tie the earlier preset
    // stays, which is the smaller one as long as the list ascends. For example, 1.3 gives 1.27
    // (0.03 away, against 0.1 for 1.4).
    for (const double preset : kTextScalePresets) {
        const double distance = std::abs(stored - preset);
        if (distance < bestDistance - kTieTolerance) {
            best = preset;
            bestDistance = distance;
        }
    }
    return best;
}

AppStyles::AppStyles(KeyValueStore& store, std::function<bool()> reloadNotesPage)
    : _store(store), _reloadNotesPage(std::move(reloadNotesPage)) {}

void AppStyles::init() {
    const QString name = _store.getString(homeListTypeStorageKey, QStringLiteral("normalTimeDesc"));
    _listType.setValue(list_type::fromName(name).value_or(ListType::normalTimeDesc));
}

void AppStyles::setHomeListType(ListType type) {
    const ListType old = _listType.value();
    if (type == old) {
        return;
    }
    _listType.setValue(type);
    // The new order is already set, so a reload sees it. The callback is reached only when the
    // sort key switches between creation and edit time; a mere change of direction skips it, but
    // is stored all the same.
    if (sortsByEditTime(type) != sortsByEditTime(old) && _reloadNotesPage && _reloadNotesPage()) {
        LogUtils::i(QStringLiteral("home list order changed to ") + list_type::name(type) +
                    QStringLiteral(": notes page reloaded"));
    }
    _store.put(homeListTypeStorageKey, list_type::name(type));
}

AppService::AppService(KeyValueStore& store) : _store(store) {}

void AppService::init() {
    const QJsonValue stored = _store.get(kTextScaleKey, 1.0);
    // A stored value that is not a number counts as 1.0; a number such as 1.1 becomes the preset
    // 1.12.
    AppGlobals::textScaleNotifier().setValue(snapTextScale(stored.isDouble() ? stored.toDouble() : 1.0));
    _lineType.setValue(
        getKeyboardSetTypeWithNameString(_store.getString(kLineTypeKey, QStringLiteral("enterAndShift"))));
    _sendType.setValue(
        getKeyboardSetTypeWithNameString(_store.getString(kSendTypeKey, QStringLiteral("enter"))));
}

}  // namespace vorlen
