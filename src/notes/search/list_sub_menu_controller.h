#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "db/note_count_model.h"
#include "foundation/remote_log/point_action_type.h"
#include "models/list_type.h"
#include "notes/element_event.h"

namespace vorlen {
class Clock;
}

namespace vorlen::notes {

class SearchPage;

/// A chip of the sub-menu: a note type, or none for "全部".
using ChipType = std::optional<ElementEvent>;

struct ListSubMenuDeps {
    /// "home" (the notes page) or "safetyBox".
    QString pageType = QStringLiteral("home");
    /// The notes page ("home" only).
    SearchPage* page = nullptr;
    /// The left panel's note counts.
    std::function<db::NoteCountModel()> counts;
    /// The list order of the application style and its setter (which reloads the page when the
    /// time field changes and stores the order).
    std::function<ListType()> listType;
    std::function<void(ListType)> setListType;
    /// Other pages: the chosen chip, its count and the expanded state go to the host.
    std::function<void(ChipType)> onTypeSelected;
    std::function<qint64(ChipType)> countOf;
    std::function<ChipType()> selectedTypeOf;
    std::function<void(bool)> onExpandChanged;
    Clock* clock = nullptr;
    std::function<void(PointActionType)> point;
};

/// The list sub-menu's state: the type chips with their counts, the expanded state, the heatmap
/// flag of the notes page and the sort order.
class ListSubMenuController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool heatmapShown READ heatmapShown NOTIFY heatmapShownChanged)

public:
    static constexpr int kHeatmapCloseDelayMs = 200;

    explicit ListSubMenuController(ListSubMenuDeps deps, QObject* parent = nullptr);

    [[nodiscard]] bool isHome() const { return _deps.pageType == QLatin1String("home"); }
    /// "全部" first, then the types of the page.
    [[nodiscard]] QList<ChipType> chips() const;
    [[nodiscard]] static QString chipLabel(ChipType chip);
    [[nodiscard]] qint64 itemCount(ChipType chip) const;
    [[nodiscard]] qint64 totalCount() const;
    /// The count shown on the chip.
    [[nodiscard]] qint64 chipCount(ChipType chip) const;
    [[nodiscard]] ChipType selectedType() const;
    void chooseChip(ChipType chip);

    [[nodiscard]] bool expanded() const { return _expanded; }
    void toggleExpanded();
    [[nodiscard]] bool heatmapShown() const { return _heatmapShown; }
    /// The heatmap switch: off also clears the page's calendar day.
    void setHeatmapShown(bool on);

    [[nodiscard]] static const QList<ListType>& sortOrders();
    [[nodiscard]] static QString sortLabel(ListType t);
    [[nodiscard]] ListType currentSort() const;
    void chooseSort(ListType t);

public Q_SLOTS:
    /// The counts changed: the chips redraw.
    void countsChanged() { Q_EMIT chipsChanged(); }

Q_SIGNALS:
    void expandedChanged();
    void heatmapShownChanged();
    void chipsChanged();

private:
    void point(PointActionType t) const;

    ListSubMenuDeps _deps;
    bool _expanded = true;
    bool _heatmapShown = false;
    quint64 _collapseTick = 0;
};

}  // namespace vorlen::notes
