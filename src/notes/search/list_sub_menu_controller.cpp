/*
 * Drives the type chips, expanded state, heatmap switch and sort order of a list sub-menu. On the
 * home page it acts on the SearchPage directly; elsewhere chip choices and expansion go to the
 * host's callbacks. The callbacks in the dependencies are optional, and a missing one falls back
 * to a default or does nothing. Collapsing the home menu also closes the heatmap after a delay,
 * which a later toggle invalidates.
 */
#include "notes/search/list_sub_menu_controller.h"

#include <QPointer>

#include "foundation/clock.h"
#include "foundation/remote_log/user_action_manager.h"
#include "notes/search/search_page.h"

namespace vorlen::notes {

ListSubMenuController::ListSubMenuController(ListSubMenuDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

void ListSubMenuController::point(PointActionType t) const {
    if (_deps.point) {
        _deps.point(t);
    } else {
        sendPoint(t);
    }
}

// The home page offers images and videos as separate chips, other pages as one combined chip. An
// empty value stands for the chip of all types.
QList<ChipType> ListSubMenuController::chips() const {
    using E = ElementEvent;
    if (isHome()) {
        return {std::nullopt, E::textBtn, E::voiceBtn, E::image,
                E::video,     E::fileBtn, E::longNote, E::locationBtn};
    }
    return {std::nullopt, E::textBtn,  E::voiceBtn,   E::imageAndViodeBtn,
            E::fileBtn,   E::longNote, E::locationBtn};
}

QString ListSubMenuController::chipLabel(ChipType chip) {
    return chip ? elementLabel(*chip) : QStringLiteral("全部");
}

// The chip of all types gives 0 here because its number comes from totalCount. The combined chip
// adds both kinds, so 3 images and 2 videos show 5.
qint64 ListSubMenuController::itemCount(ChipType chip) const {
    if (!chip || !_deps.counts) {
        return 0;
    }
    const db::NoteCountModel c = _deps.counts();
    switch (*chip) {
        case ElementEvent::textBtn:
            return c.textCount;
        case ElementEvent::voiceBtn:
            return c.voiceCount;
        case ElementEvent::image:
            return c.imageCount;
        case ElementEvent::video:
            return c.videoCount;
        case ElementEvent::imageAndViodeBtn:
            return c.imageCount + c.videoCount;
        case ElementEvent::fileBtn:
            return c.fileCount;
        case ElementEvent::longNote:
            return c.longNote;
        case ElementEvent::locationBtn:
            return c.locationCount;
        default:
            return 0;
    }
}

// An active folder filter takes precedence over the page's list filter and gives the overall
// total, as does having no page.
qint64 ListSubMenuController::totalCount() const {
    if (!_deps.counts) {
        return 0;
    }
    const db::NoteCountModel c = _deps.counts();
    if (!_deps.page || _deps.page->shouldFilterByFolder()) {
        return c.noteTotal;
    }
    switch (_deps.page->listFilter()) {
        case ElementEvent::needBtn:
            return c.collectCount;
        case ElementEvent::todoBtn:
            return c.todoCount;
        default:
            return c.noteTotal;
    }
}

// The host's countOf, when set, replaces both of the counts computed here.
qint64 ListSubMenuController::chipCount(ChipType chip) const {
    if (_deps.countOf) {
        return _deps.countOf(chip);
    }
    return chip ? itemCount(chip) : totalCount();
}

ChipType ListSubMenuController::selectedType() const {
    if (_deps.selectedTypeOf) {
        return _deps.selectedTypeOf();
    }
    return _deps.page ? _deps.page->subMenuType() : std::nullopt;
}

// chipsChanged is emitted even when no page or handler took the choice, so views re-read
// selectedType rather than assume the chip was accepted.
void ListSubMenuController::chooseChip(ChipType chip) {
    if (isHome()) {
        if (_deps.page) {
            _deps.page->subMenuCallBack(chip);
            if (chip == ElementEvent::longNote) {
                point(PointActionType::clickLongNoteTab);
            }
        }
    } else if (_deps.onTypeSelected) {
        _deps.onTypeSelected(chip);
    }
    Q_EMIT chipsChanged();
}

void ListSubMenuController::toggleExpanded() {
    _expanded = !_expanded;
    Q_EMIT expandedChanged();
    if (!isHome()) {
        if (_deps.onExpandChanged) {
            _deps.onExpandChanged(_expanded);
        }
        return;
    }
    // Expanding advances the tick as well, which cancels a pending close. Collapse takes tick 1;
    // expanding within the delay makes it 2, and the callback holding 1 then does nothing.
    const quint64 tick = ++_collapseTick;
    if (!_expanded) {
        // Closed once the collapse animation is over; expanding again does not reopen it.
        Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
        // The callback runs later, so it checks through a QPointer that the controller still
        // exists.
        QPointer<ListSubMenuController> self(this);
        clock.schedule(kHeatmapCloseDelayMs, this, [self, tick] {
            if (self && self->_collapseTick == tick && self->_heatmapShown) {
                self->setHeatmapShown(false);
            }
        });
    }
}

// Setting the current value again returns early, so neither the signal nor the action point is
// repeated. The flag changes before the signal, so listeners read the new value.
void ListSubMenuController::setHeatmapShown(bool on) {
    if (on == _heatmapShown) {
        return;
    }
    _heatmapShown = on;
    Q_EMIT heatmapShownChanged();
    if (on) {
        point(PointActionType::calendarViewExpand);
        return;
    }
    // The page is touched only if a day is chosen, which spares a needless update when there is
    // nothing to clear.
    if (_deps.page && _deps.page->calendarDay()) {
        _deps.page->setCalendarDay(std::nullopt);
    }
    point(PointActionType::calendarViewClose);
}

// The list is built once and lives until the program ends, so the returned reference stays valid.
const QList<ListType>& ListSubMenuController::sortOrders() {
    static const QList<ListType> all{ListType::normalTimeDesc, ListType::reverseTimeDesc,
                                     ListType::updateNormalTimeDesc, ListType::updateReverseTimeDesc};
    return all;
}

QString ListSubMenuController::sortLabel(ListType t) {
    switch (t) {
        case ListType::normalTimeDesc:
            return QStringLiteral("创建时间从新到旧");
        case ListType::reverseTimeDesc:
            return QStringLiteral("创建时间从旧到新");
        case ListType::updateNormalTimeDesc:
            return QStringLiteral("编辑时间从新到旧");
        case ListType::updateReverseTimeDesc:
            return QStringLiteral("编辑时间从旧到新");
    }
    // Reached only for a value outside the four enumerators. With no default case above, compilers
    // can warn when a new one is added without a label.
    return QString();
}

ListType ListSubMenuController::currentSort() const {
    return _deps.listType ? _deps.listType() : ListType::normalTimeDesc;
}

// Emits nothing itself; any reload or storing of the order is up to the callback.
void ListSubMenuController::chooseSort(ListType t) {
    if (_deps.setListType) {
        _deps.setListType(t);
    }
}

}  // namespace vorlen::notes
