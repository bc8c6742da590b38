#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "db/note_list_action_helper.h"
#include "foundation/clock.h"
#include "foundation/remote_log/point_action_type.h"

namespace vorlen::db {
class DBManager;
}

namespace vorlen::notes {

class SearchPage;

/// The notes created on one day and their characters.
struct DayStats {
    qint64 noteCount = 0;
    qint64 wordCount = 0;
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const DayStats&) const = default;
};

struct NoteHeatmapDeps {
    SearchPage* page = nullptr;
    db::DBManager* store = nullptr;
    /// The signed-in user's id; empty when nobody is signed in.
    std::function<QString()> userId;
    Clock* clock = nullptr;
    std::function<QDateTime()> now;
    std::function<void(PointActionType)> point;
    /// The toast of a day that cannot be chosen; the warning toast by default.
    std::function<void(const QString&)> toast;
};

/// The daily note counts of the notes page's current list filter over a range of days, their
/// levels, which days can be chosen, and the choice of a day as the page's calendar day.
class NoteHeatmapModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int kThrottleMs = 50;
    static constexpr int kCell = 18;
    static constexpr int kEdge = 200;

    explicit NoteHeatmapModel(NoteHeatmapDeps deps, QObject* parent = nullptr);
    ~NoteHeatmapModel() override;

    [[nodiscard]] QDateTime rangeStart() const { return _rangeStart; }
    [[nodiscard]] QDateTime rangeEnd() const { return _rangeEnd; }
    /// The day's counts; the characters are summed for the chosen day only (the one shown).
    [[nodiscard]] DayStats statsOf(QDate day) const;
    /// 1 to 5 (5 for five notes or more); 0 for a day without notes.
    [[nodiscard]] int levelOf(QDate day) const;
    /// The opacity of the brand green for a level: 0.2, 0.4, 0.6, 0.8, 0.95.
    [[nodiscard]] static qreal levelOpacity(int level);
    [[nodiscard]] QString tooltipText(QDate day) const;
    [[nodiscard]] bool isEnabled(QDate day) const;
    [[nodiscard]] bool isSelected(QDate day) const;
    [[nodiscard]] bool inRange(QDate day) const;
    [[nodiscard]] std::optional<QDate> calendarDay() const;
    [[nodiscard]] int loads() const { return _loads; }

    /// Loads the statistics of the current range. Within 50 ms of the last accepted load it
    /// runs once that time has passed.
    void load();
    /// Sets the range and loads it (only while a user is signed in).
    void loadRange(const QDateTime& start, const QDateTime& end);
    /// The start moves to the first day of the month four months earlier; returns by how many
    /// pixels the grid grew at its left, so the caller keeps the visible days in place.
    int extendBackward();
    /// The end moves up to four months on, never past now.
    void extendForward();
    /// A tap on a day: chooses it, or clears it when it is the chosen day.
    void pressDay(QDate day);
    /// The page's calendar day was set, cleared or re-announced. Returns the date to bring into
    /// view when a search range was set.
    std::optional<QDateTime> calendarDayAnnounced();

    [[nodiscard]] static int estimateWidth(const QDateTime& start, const QDateTime& end);
    [[nodiscard]] int positionOf(QDate day) const;
    /// "2025年1月" for January and December, "2月" for the others.
    [[nodiscard]] static QString monthLabel(QDate month);
    [[nodiscard]] static QDate mondayOnOrBefore(QDate d);

Q_SIGNALS:
    void statsChanged();
    void rangeChanged();
    void selectionChanged();

private:
    void runLoad();
    void refreshChosenDayWords();
    [[nodiscard]] db::NoteListFilter filter() const;
    void point(PointActionType t) const;

    NoteHeatmapDeps _deps;
    QDateTime _rangeStart;
    QDateTime _rangeEnd;
    QHash<QString, DayStats> _stats;
    QHash<QDate, int> _levels;
    qint64 _cachedStart = 0;
    qint64 _cachedEnd = 0;
    qint64 _lastLoadMs = 0;
    bool _loadedOnce = false;
    std::optional<Clock::TimerId> _pending;
    int _loads = 0;
};

}  // namespace vorlen::notes
