#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "db/typed/theme_dao.h"
#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "models/theme_cover.h"

namespace vorlen {
class ConnectivityManager;
}

namespace vorlen::discovery {

class ThemeManager;

struct ThemeListLogicDeps {
    ThemeManager* manager = nullptr;
    /// Its reports of a reachable network start a pull again (none: no such pulls).
    ConnectivityManager* connectivity = nullptr;
    Clock* clock = nullptr;   // the process's when null
    EventBus* bus = nullptr;  // the process's when null
    /// Usage points; none are sent when empty.
    std::function<void()> pageShown;
};

/// The theme list's controller: always the local store's themes in the manager's order,
/// filtered by the trimmed search text 300 ms after its last change; reloaded on every change
/// the manager announces. One lives per window session from the first visit on.
class ThemeListLogic final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 noteTotal READ noteTotal NOTIFY themesChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    static constexpr qint64 kSearchDebounceMs = 300;
    static constexpr qint64 kMinRefreshMs = 500;

    explicit ThemeListLogic(ThemeListLogicDeps deps, QObject* parent = nullptr);
    ~ThemeListLogic() override;

    void onInit();
    void onClose();

    [[nodiscard]] const QList<ThemeCover>& themes() const { return _themes; }
    [[nodiscard]] qint64 noteTotal() const { return _noteTotal; }
    [[nodiscard]] bool refreshing() const { return _refreshing; }
    [[nodiscard]] const QString& searchText() const { return _searchText; }
    [[nodiscard]] QString title() const { return QStringLiteral("主题记录"); }
    [[nodiscard]] db::ThemeSortType sortOrder() const;
    /// Every change schedules a reload 300 ms later, replacing a pending one.
    void setSearchText(const QString& text);

    /// Reloads at once (Enter, "搜索", the clear button).
    void refreshThemes();
    /// The sync button: pull and re-send, reload; the indicator stays at least 500 ms.
    QCoro::Task<> onRefresh();
    void updateSortOption(db::ThemeSortType order);

Q_SIGNALS:
    void themesChanged();
    void refreshingChanged();
    void searchTextChanged();

private:
    void loadThemes();
    void setRefreshing(bool on);
    [[nodiscard]] Clock& clock() const;
    [[nodiscard]] EventBus& bus() const;

    ThemeListLogicDeps _deps;
    QList<ThemeCover> _themes;
    qint64 _noteTotal = 0;
    bool _refreshing = false;
    QString _searchText;
    std::optional<Clock::TimerId> _searchTimer;
    QList<QMetaObject::Connection> _connections;
    std::optional<EventBus::ListenerId> _relateListener;
    bool _started = false;
};

}  // namespace vorlen::discovery
