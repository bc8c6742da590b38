/*
 * Feeds the theme list page from the local theme store. A pull through the manager writes to that
 * store, the manager announces the change, and loadThemes reads the list again and adds up its
 * note counts. A restored connection, the relate event and the sync button start such a pull,
 * while typing in the search box only schedules a local reload. onClose undoes onInit, so the pair
 * can be run again.
 */
#include "discovery/theme_list_logic.h"

#include <QPointer>

#include "discovery/theme_manager.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"

namespace vorlen::discovery {

ThemeListLogic::ThemeListLogic(ThemeListLogicDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

ThemeListLogic::~ThemeListLogic() {
    onClose();
}

Clock& ThemeListLogic::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

EventBus& ThemeListLogic::bus() const {
    return _deps.bus ? *_deps.bus : EventBus::instance();
}

db::ThemeSortType ThemeListLogic::sortOrder() const {
    return _deps.manager ? _deps.manager->sortOrder() : db::ThemeSortType::updatedAtDesc;
}

void ThemeListLogic::onInit() {
    // A second call would connect everything twice, and each change would then reload the list
    // twice.
    if (_started || !_deps.manager) {
        return;
    }
    _started = true;
    ThemeManager* manager = _deps.manager;
    // Not awaited: loadThemes below shows the stored themes at once, and the pull's result arrives
    // later through themeChanged.
    manager->initialize();
    if (_deps.connectivity) {
        _connections << connect(_deps.connectivity, &ConnectivityManager::connectedChanged, this,
                                [manager](bool connected) {
                                    if (connected) {
                                        manager->initialize();
                                    }
                                });
    }
    _connections << connect(manager, &ThemeManager::themeChanged, this, [this] { loadThemes(); });
    // The callbacks hold the plain manager pointer, so the manager has to live until onClose
    // removes them.
    _relateListener =
        bus().on(bus::relatePageUpdate.key(), this, [manager](const QVariant&) { manager->initialize(); });
    loadThemes();
    if (_deps.pageShown) {
        _deps.pageShown();
    }
}

void ThemeListLogic::onClose() {
    // A search still waiting for its delay must not reload the list after the close.
    if (_searchTimer) {
        clock().cancel(*_searchTimer);
        _searchTimer.reset();
    }
    for (const QMetaObject::Connection& c : _connections) {
        disconnect(c);
    }
    _connections.clear();
    if (_relateListener) {
        bus().off(bus::relatePageUpdate.key(), *_relateListener);
        _relateListener.reset();
    }
    _started = false;
}

void ThemeListLogic::setSearchText(const QString& text) {
    if (text == _searchText) {
        return;
    }
    _searchText = text;
    Q_EMIT searchTextChanged();
    // Restarting the timer merges quick typing: changes at 0, 200 and 400 ms give one reload at
    // 700 ms.
    if (_searchTimer) {
        clock().cancel(*_searchTimer);
    }
    _searchTimer = clock().schedule(kSearchDebounceMs, this, [this] {
        _searchTimer.reset();
        loadThemes();
    });
}

void ThemeListLogic::refreshThemes() {
    loadThemes();
}

void ThemeListLogic::loadThemes() {
    if (!_deps.manager) {
        return;
    }
    _themes = _deps.manager->getAllThemeList(sortOrder(), _searchText.trimmed());
    LogUtils::i(QStringLiteral("主题记录列表：") + QString::number(_themes.size()));
    // The total covers the listed themes only, so a search lowers it too.
    _noteTotal = 0;
    for (const ThemeCover& theme : _themes) {
        _noteTotal += theme.noteCount;
    }
    Q_EMIT themesChanged();
}

void ThemeListLogic::setRefreshing(bool on) {
    if (on == _refreshing) {
        return;
    }
    _refreshing = on;
    Q_EMIT refreshingChanged();
}

QCoro::Task<> ThemeListLogic::onRefresh() {
    QPointer<ThemeListLogic> self(this);
    Clock& time = clock();
    const qint64 started = time.monotonicMs();
    setRefreshing(true);
    if (_deps.manager) {
        co_await _deps.manager->initialize();
        if (!self) {
            co_return;
        }
    }
    // Needed even after the pull, because a failed pull announces no change.
    loadThemes();
    const qint64 spent = time.monotonicMs() - started;
    // A pull and reload of 120 ms leave 380 ms to wait. Re-sending pending themes is not part of
    // this time, since initialize does not await it.
    if (spent < kMinRefreshMs) {
        co_await sleepFor(time, kMinRefreshMs - spent, this);
        if (!self) {
            co_return;
        }
    }
    setRefreshing(false);
}

// No reload is started here: the manager announces the new order through themeChanged, which
// onInit connected to loadThemes.
void ThemeListLogic::updateSortOption(db::ThemeSortType order) {
    if (_deps.manager) {
        _deps.manager->updateSortOption(order);
    }
}

}  // namespace vorlen::discovery
