// The page controller's filters and title: the menu, sub-menu, tag, folder, calendar and search
// conditions, what each announces when it changes, and the header title they make.
#include "notes/content_controller.h"

#include <QDateTime>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/db_manager.h"
#include "db/proto/proto_codec.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "notes/content_controller_notes.h"

namespace vorlen::notes {

// ---- filter queries ----

QStringList ContentController::getCurrentBlockTypes() const {
    // A chosen sub-menu replaces the menu here instead of being combined with it, so the menu's
    // own block types count only while no sub-menu is set.
    return elementBlockTypes(_selectSubMenu.value_or(_selectMenu));
}

bool ContentController::isSearching() const {
    return !_searchBox.isEmpty() || !_searchText.isEmpty() || _isNoTag || _isNoFolder ||
           (searchStartTime() != 0 && searchEndTime() != 0);
}

bool ContentController::isSearchModel() const {
    // Tests the stored range and not searchStartTime(), so a picked calendar day alone is no
    // search here, though isSearching() does count it. setHeardTitle() relies on this to give the
    // two cases separate suffixes. _searchText is left out as well.
    return _isNoTag || _isNoFolder || (_conditionStartTime != 0 && _conditionEndTime != 0) ||
           !_searchBox.isEmpty();
}

qint64 ContentController::searchStartTime() const {
    // A calendar day takes precedence over the stored range without erasing it. Once the day is
    // unset, the stored range applies again.
    if (_calendarDay) {
        return QDateTime(*_calendarDay, QTime(0, 0)).toSecsSinceEpoch();
    }
    return _conditionStartTime;
}

qint64 ContentController::searchEndTime() const {
    if (_calendarDay) {
        // Whole seconds are kept, so this gives 23:59:59 local time. matchesCurrentNoteList()
        // treats the end as inclusive, so a note made in the day's last second still belongs to
        // it.
        return QDateTime(*_calendarDay, QTime(23, 59, 59, 999)).toSecsSinceEpoch();
    }
    return _conditionEndTime;
}

std::optional<qint64> ContentController::selectCreateTime() const {
    if (!_calendarDay) {
        return std::nullopt;
    }
    // The picked day is joined with the present time of day: a day picked at 14:20 gives 14:20 on
    // that day, not midnight.
    return QDateTime(*_calendarDay, QTime::currentTime()).toSecsSinceEpoch();
}

QString ContentController::listViewValueKey() const {
    return (_selectFolder ? _selectFolder->name : QString()) +
           (_selectSubMenu ? elementName(*_selectSubMenu) : QString()) + elementName(_selectMenu) +
           _tagFilter;
}

bool ContentController::isUpdateSorting() const {
    // A missing callback counts as "no". Even when the style asks for it, menus other than these
    // three, such as folder and tag lists, stay sorted by creation time.
    const bool styleAsks = _deps.updateTimeSorting && _deps.updateTimeSorting();
    return styleAsks && (_selectMenu == ElementEvent::mainBtn || _selectMenu == ElementEvent::needBtn ||
                         _selectMenu == ElementEvent::todoBtn);
}

// ---- title and filter commands ----

ContentController::FilterSnapshot ContentController::filterSnapshot() const {
    return {_selectMenu, _selectSubMenu, shouldFilterByFolder(), getCurrentFolderId(), _tagFilter};
}

// The snapshot must be taken before the first filter field is changed, and this called after the
// last one, so that listeners reading the controller see the finished state. Unchanged parts stay
// silent.
void ContentController::announceFilterChanges(const FilterSnapshot& before) {
    const FilterSnapshot now = filterSnapshot();
    if (before.menu != now.menu || before.subMenu != now.subMenu) {
        Q_EMIT listFilterChanged();
    }
    // The id is compared too: when it goes from 5 to 7 with the folder filter on throughout,
    // folderFilterChanged(true) is still sent, followed by selectFolderIdChanged(7).
    if (before.folderFilter != now.folderFilter || before.folderId != now.folderId) {
        Q_EMIT folderFilterChanged(now.folderFilter);
    }
    if (before.folderId != now.folderId) {
        Q_EMIT selectFolderIdChanged(now.folderId);
    }
    if (before.tag != now.tag) {
        Q_EMIT tagFilterChanged();
    }
}

void ContentController::setSearchBoxText(const QString& text) {
    if (text == _searchBox) {
        return;
    }
    _searchBox = text;
    Q_EMIT searchBoxTextChanged();
}

void ContentController::updateSubMenuCounts(std::optional<TypeStats> typeStats) {
    Q_EMIT subMenuCountsRequested(typeStats);
}

void ContentController::updateHeaderTitle() {
    const QString typeSuffix =
        _selectSubMenu ? QStringLiteral(" / ") + elementLabel(*_selectSubMenu) : QString();
    QString title;
    // The folder wins over the tag, and the tag over the menu label. A tag list with an empty tag
    // falls through to the plain label. With tag "work" and a sub-menu the result is "标签 - work /
    // " plus the sub-menu's label, before setHeardTitle() adds its suffixes.
    if (shouldFilterByFolder()) {
        const QString path =
            _deps.folders ? _deps.folders->fullFolderPath(_selectFolderId) : _selectFolder->name;
        title = QStringLiteral("文件夹 - ") + path + typeSuffix;
    } else if (_selectMenu == ElementEvent::tagListBtn && !_tagFilter.isEmpty()) {
        title = QStringLiteral("标签 - ") + _tagFilter + typeSuffix;
    } else {
        title = elementLabel(_selectMenu) + typeSuffix;
    }
    setHeardTitle(title);
    LogUtils::d(QStringLiteral("更新标题: ") + _headerTitle);
}

void ContentController::setHeardTitle(const QString& title) {
    QString t = title;
    if (isSearchModel()) {
        t += QStringLiteral("/搜索");
    }
    if (_calendarDay) {
        t += QStringLiteral("/日历视图");
    }
    // The comparison uses the finished text with its suffixes, so callers may run
    // updateHeaderTitle() repeatedly and the signal goes out only for a real change.
    if (t != _headerTitle) {
        _headerTitle = t;
        Q_EMIT headerTitleChanged();
    }
}

void ContentController::clearFolderTreeSelection() {
    if (!_deps.folders || !_deps.folders->hasSelection()) {
        return;
    }
    const auto r = _deps.folders->clearFolderSelection();
    // A failure is logged and nothing more, so the menu or tag change that led here still goes
    // through.
    if (!r) {
        LogUtils::e(QStringLiteral("清除文件夹选择失败: ") + r.error().message);
    }
}

void ContentController::itemCallBack(ElementEvent event) {
    const FilterSnapshot before = filterSnapshot();
    _selectMenu = event;
    _selectSubMenu.reset();
    // The folder menu keeps the folder chosen earlier. Other menus drop it, together with the mark
    // in the folder tree.
    if (event != ElementEvent::folderBtn) {
        _selectFolder.reset();
        _selectFolderId = 0;
        clearFolderTreeSelection();
    }
    updateHeaderTitle();
    _globalEditing = false;
    announceFilterChanges(before);
    QPointer<ContentController> self(this);
    // The reload waits for the event loop, after the signals above have been handled. The queued
    // steps read _selectMenu when they run, so after two quick calls both runs act on the later
    // menu.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->refreshPage(true);
            self->update();
            self->cancelBatchSelect();
            self->clearQuillInput();
        }
    });
}

void ContentController::cancelBatchSelect() {
    if (_deps.cancelBatchSelect) {
        _deps.cancelBatchSelect();
    }
}

void ContentController::clearQuillInput() {
    if (_selectMenu == ElementEvent::tagListBtn && _deps.clearTagOnlyInput) {
        _deps.clearTagOnlyInput();
    }
}

void ContentController::subMenuCallBack(std::optional<ElementEvent> event) {
    if (_closed) {
        return;
    }
    const FilterSnapshot before = filterSnapshot();
    // Choosing the active sub-menu again switches it off. The main menu, folder and tag are left
    // as they are.
    if (event == _selectSubMenu) {
        _selectSubMenu.reset();
    } else {
        _selectSubMenu = event;
    }
    announceFilterChanges(before);
    updateHeaderTitle();
    refreshPage(false);
    update();
}

void ContentController::tagSelect(const TagList& tag) {
    if (_deps.batchMode && _deps.batchMode()) {
        return;  // the ticked notes stay in view
    }
    const FilterSnapshot before = filterSnapshot();
    _selectMenu = ElementEvent::tagListBtn;
    _selectSubMenu.reset();
    _selectFolder.reset();
    _selectFolderId = 0;
    clearFolderTreeSelection();
    // A tag without a name gives an empty filter: the title then shows the menu label, and nothing
    // is put into the input below.
    _tagFilter = tag.name.value_or(QString());
    _pullPage = 1;
    announceFilterChanges(before);
    updateHeaderTitle();
    _globalEditing = false;
    refreshPage(false);
    if (_deps.setTagIntoInput && !_tagFilter.isEmpty()) {
        _deps.setTagIntoInput(_tagFilter);
    }
    updateSubMenuCounts();
    update();
}

void ContentController::filterByFolder(const FolderFilter& folder) {
    LogUtils::d(QStringLiteral("按文件夹过滤: %1 (ID: %2)").arg(folder.name, folder.id));
    const FilterSnapshot before = filterSnapshot();
    _selectFolder = folder;
    bool ok = false;
    const qint64 id = folder.id.toLongLong(&ok);
    // An id that is not a number becomes 0, the value itemCallBack() and tagSelect() use for no
    // folder: "12" gives 12, "abc" gives 0. The sub-menu is not reset here, so its type filter
    // carries over into the folder.
    _selectFolderId = ok ? id : 0;
    _selectMenu = ElementEvent::folderBtn;
    _tagFilter.clear();
    cancelBatchSelect();
    announceFilterChanges(before);
    updateHeaderTitle();
    refreshPage(false);
    updateSubMenuCounts();
    update();
    LogUtils::i(QStringLiteral("已过滤文件夹: %1 (ID: %2)").arg(folder.name, folder.id));
}

void ContentController::setSearchCondition(qint64 startTime, qint64 endTime, bool noTag, bool noFolder) {
    // std::tuple copies the values, so this is a true picture of the old state to compare with
    // below.
    const auto before = std::tuple(_isNoTag, _isNoFolder, _conditionStartTime, _conditionEndTime);
    // Conditions are only added: a false flag, or a range with either end missing, leaves the
    // earlier value in place. Calling with (0, 0, true, false) after a range was set keeps the
    // range and adds the no-tag condition. Removing them is left to clearSearchCondition().
    if (noTag) {
        _isNoTag = true;
    }
    if (noFolder) {
        _isNoFolder = true;
    }
    if (startTime > 0 && endTime > 0) {
        _conditionStartTime = startTime;
        _conditionEndTime = endTime;
    }
    if (before != std::tuple(_isNoTag, _isNoFolder, _conditionStartTime, _conditionEndTime)) {
        Q_EMIT searchConditionChanged();
    }
    if (startTime > 0 && endTime > 0) {
        setCalendarDay(_calendarDay);  // re-announced: reloads the list and the title
    }
    updateHeaderTitle();
}

void ContentController::clearSearchCondition() {
    // Read before the reset, so the signal is sent only if there was something to clear. The
    // reload below runs either way, and the calendar day and search text stay.
    const bool had = _isNoTag || _isNoFolder || _conditionStartTime != 0 || _conditionEndTime != 0;
    _isNoTag = false;
    _isNoFolder = false;
    _conditionStartTime = 0;
    _conditionEndTime = 0;
    if (had) {
        Q_EMIT searchConditionChanged();
    }
    setCalendarDay(_calendarDay);
    resetPage(false);
    getPagedNoteData();
}

void ContentController::setCalendarDay(std::optional<QDate> day) {
    // There is no early return for an equal day, and none may be added: setSearchCondition() and
    // clearSearchCondition() pass the current day back in just to trigger the reload and the
    // announcement.
    _calendarDay = day;
    refreshPage(false);
    updateHeaderTitle();
    Q_EMIT calendarDayAnnounced();
}

}  // namespace vorlen::notes
