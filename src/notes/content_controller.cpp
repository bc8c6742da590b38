#include "notes/content_controller.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QSet>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/folder/folder_node.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/note_store_reader.h"
#include "db/offline/offline_data.h"
#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
#include "db/raw_store_access.h"
#include "db/tag_action_helper.h"
#include "editor/media_hosts.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "notes/content_data_utils.h"
#include "notes/pulled_page_store.h"
#include "notes/search/search_helper.h"
#include "notes/search_highlighter.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"
#include "sync/web_socket_data.h"

namespace vorlen::notes {

namespace {

qint64 timeOf(const std::optional<qint64>& t) {
    return t.value_or(0);
}

bool sameIdentity(const ContentBean& a, const ContentBean& b) {
    const QString ka = a.unique_id && !a.unique_id->isEmpty() ? *a.unique_id : a.id.value_or(QString());
    const QString kb = b.unique_id && !b.unique_id->isEmpty() ? *b.unique_id : b.id.value_or(QString());
    return !ka.isEmpty() && ka == kb;
}

QList<ContentBean> toNotes(const QList<db::NoteListItem>& items) {
    QList<ContentBean> notes;
    notes.reserve(items.size());
    for (const auto& item : items) {
        if (auto note = db::NoteListActionHelper::toNote(item)) {
            notes.append(std::move(*note));
        }
    }
    return notes;
}

}  // namespace

ContentController::ContentController(ContentControllerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    if (_deps.search) {
        QPointer<ContentController> self(this);
        // Page 1 with no server note: the local query with the same text and conditions.
        _onlineSearch = std::make_unique<OnlineSearch>(*_deps.search, [self] {
            if (!self) {
                return QList<ContentBean>();
            }
            self->_searchStats.reset();
            self->updateSubMenuCounts();
            return self->queryLocalPage();
        });
    }
}

ContentController::~ContentController() = default;

// ---- filter queries ----

QStringList ContentController::getCurrentBlockTypes() const {
    return elementBlockTypes(_selectSubMenu.value_or(_selectMenu));
}

bool ContentController::isSearching() const {
    return !_searchBox.isEmpty() || !_searchText.isEmpty() || _isNoTag || _isNoFolder ||
           (searchStartTime() != 0 && searchEndTime() != 0);
}

bool ContentController::isSearchModel() const {
    return _isNoTag || _isNoFolder || (_conditionStartTime != 0 && _conditionEndTime != 0) ||
           !_searchBox.isEmpty();
}

qint64 ContentController::searchStartTime() const {
    if (_calendarDay) {
        return QDateTime(*_calendarDay, QTime(0, 0)).toSecsSinceEpoch();
    }
    return _conditionStartTime;
}

qint64 ContentController::searchEndTime() const {
    if (_calendarDay) {
        return QDateTime(*_calendarDay, QTime(23, 59, 59, 999)).toSecsSinceEpoch();
    }
    return _conditionEndTime;
}

std::optional<qint64> ContentController::selectCreateTime() const {
    if (!_calendarDay) {
        return std::nullopt;
    }
    return QDateTime(*_calendarDay, QTime::currentTime()).toSecsSinceEpoch();
}

QString ContentController::listViewValueKey() const {
    return (_selectFolder ? _selectFolder->name : QString()) +
           (_selectSubMenu ? elementName(*_selectSubMenu) : QString()) + elementName(_selectMenu) +
           _tagFilter;
}

bool ContentController::isUpdateSorting() const {
    const bool styleAsks = _deps.updateTimeSorting && _deps.updateTimeSorting();
    return styleAsks && (_selectMenu == ElementEvent::mainBtn || _selectMenu == ElementEvent::needBtn ||
                         _selectMenu == ElementEvent::todoBtn);
}

// ---- title and filter commands ----

ContentController::FilterSnapshot ContentController::filterSnapshot() const {
    return {_selectMenu, _selectSubMenu, shouldFilterByFolder(), getCurrentFolderId(), _tagFilter};
}

void ContentController::announceFilterChanges(const FilterSnapshot& before) {
    const FilterSnapshot now = filterSnapshot();
    if (before.menu != now.menu || before.subMenu != now.subMenu) {
        Q_EMIT listFilterChanged();
    }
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
    if (!r) {
        LogUtils::e(QStringLiteral("清除文件夹选择失败: ") + r.error().message);
    }
}

void ContentController::itemCallBack(ElementEvent event) {
    const FilterSnapshot before = filterSnapshot();
    _selectMenu = event;
    _selectSubMenu.reset();
    if (event != ElementEvent::folderBtn) {
        _selectFolder.reset();
        _selectFolderId = 0;
        clearFolderTreeSelection();
    }
    updateHeaderTitle();
    _globalEditing = false;
    announceFilterChanges(before);
    QPointer<ContentController> self(this);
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
    const auto before = std::tuple(_isNoTag, _isNoFolder, _conditionStartTime, _conditionEndTime);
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
    _calendarDay = day;
    refreshPage(false);
    updateHeaderTitle();
    Q_EMIT calendarDayAnnounced();
}

// ---- server pull ----

bool ContentController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

void ContentController::dismissOverlay() {
    if (_deps.overlay) {
        _deps.overlay->dismiss();
    }
}

void ContentController::scheduleLocalReload() {
    QPointer<ContentController> self(this);
    ++_pendingLocalReloads;
    QTimer::singleShot(_deps.reloadDelayMs, this, [self] {
        if (self) {
            --self->_pendingLocalReloads;
            self->refreshPage(false);
            self->dismissOverlay();
        }
    });
}

QCoro::Task<> ContentController::getNoteList(qint64 alignTime) {
    _lastPullFull = false;
    if (!_canPull) {
        co_return;
    }
    if (!online()) {
        _isPulling = false;
        if (_contentList.isEmpty()) {
            scheduleLocalReload();
        }
        dismissOverlay();
        co_return;
    }
    if (_isPulling) {
        if (_contentList.isEmpty()) {
            scheduleLocalReload();
        }
        dismissOverlay();
        co_return;
    }
    _isPulling = true;
    _canPull = false;
    QPointer<ContentController> self(this);
    std::optional<std::pair<QByteArray, QString>> answer;
    const quint64 sentAt = db::PullGuard::mark();
    if (_deps.api) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(_pullPage));
        query.addQueryItem(QStringLiteral("page_size"), QString::number(kPullPageSize));
        query.addQueryItem(QStringLiteral("pull_align_time"), QString::number(alignTime));
        answer = co_await _deps.api->getProtobufBytes(QStringLiteral("/v1/pull/block"), query);
    }
    if (!self) {
        co_return;
    }
    const PulledPage page =
        answer ? co_await PulledPageStore::store(answer->first, sentAt, this) : PulledPage{};
    if (!self) {
        co_return;
    }
    if (page.notes > 0) {
        const qint64 newAlign = page.maxUpdateTime;
        const bool full = page.notes >= kPullPageSize;
        if (page.stored) {
            // The notes it left come again from the next page's align time, as the service
            // now holds them.
            _pullAgain = _pullAgain || page.leftSome;
            // Only a stored page moves the pull on; a failed store is pulled again.
            _canPull = full;
            _lastPullFull = full;
            // The next page is asked from the stored align time, so it starts at page 1
            // again; page 2 from the new time would skip a page of notes. Only when the
            // time did not move (a full page of one update time) does the page advance.
            _pullPage = newAlign > alignTime ? 1 : _pullPage + 1;
            ContentDataUtils::setUpdateTime(UploadMaxTimeType::block, newAlign);
            if (alignTime == kFirstPullAlignTime) {
                rechPageTag();
            }
        } else {
            _pullStoreFailed = true;
        }
    }
    _isPulling = false;
    if (_contentList.isEmpty() || !_canPull) {
        scheduleLocalReload();
    }
    dismissOverlay();
}

QCoro::Task<> ContentController::initPageData(bool forceRefresh, bool isLoadShade) {
    const qint64 align = ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block);
    _pullStoreFailed = false;
    if (forceRefresh) {
        _pullPage = 1;
        _canPull = true;
    }
    if (isLoadShade && align == kFirstPullAlignTime && _deps.overlay) {
        _deps.overlay->show(QStringLiteral("正在加载..."));
    }
    QPointer<ContentController> self(this);
    _pullAgain = false;
    co_await getNoteList(align);
    // Keep pulling from the newly stored align time while pages come back full, and once more
    // after a page that left notes changed here meanwhile.
    bool again = false;
    while (self && !_closed && ((_lastPullFull && _canPull) || (_pullAgain && !again))) {
        if (!_lastPullFull || !_canPull) {
            again = true;
            _pullPage = 1;
            _canPull = true;
        }
        _pullAgain = false;
        co_await getNoteList(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block));
    }
    if (self && !_closed && _deps.backfillSkins) {
        _deps.backfillSkins(align);
    }
    if (self && !_closed && _deps.pullDiscovery) {
        _deps.pullDiscovery();
    }
}

void ContentController::setSyncing(bool on) {
    if (_isSyncing == on) {
        return;
    }
    _isSyncing = on;
    Q_EMIT isSyncingChanged();
}

QCoro::Task<> ContentController::onUpdateAppData() {
    LogUtils::e(QStringLiteral("onUpdateAppData"));
    QPointer<ContentController> self(this);
    if (_isPulling) {
        // The running pull stands for this one: the indicator only clears.
        QTimer::singleShot(500, this, [self] {
            if (self) {
                self->setSyncing(false);
            }
        });
        co_return;
    }
    co_await pullAppData();
    if (!self) {
        co_return;
    }
    co_await db::OfflineData::uploadNewData();
    if (self) {
        setSyncing(false);
    }
}

QCoro::Task<> ContentController::pullAppData() {
    if (_isPulling) {
        co_return;
    }
    _pullPage = 1;
    _canPull = true;
    QPointer<ContentController> self(this);
    co_await initFolderList();
    if (!self) {
        co_return;
    }
    // A filter change that came with the refresh (the sync-now press goes back to all notes)
    // reloads the list meanwhile, which clears the pull guard: the pull asked for is armed again.
    if (!_isPulling) {
        _pullPage = 1;
        _canPull = true;
    }
    initTagList();
    co_await initPageData(false, false);
}

void ContentController::catchUp() {
    if (_isPulling || _closed) {
        return;
    }
    _pullPage = 1;
    _canPull = true;
    initTagList();
    initPageData();
}

QCoro::Task<> ContentController::initFolderList() {
    if (_deps.folderPull && online()) {
        co_await _deps.folderPull->initFolders();
    }
}

void ContentController::listenerSocket() {
    if (!_deps.socket) {
        return;
    }
    QPointer<ContentController> self(this);
    _deps.socket->addIssueSubscribe(SocketIssueStatus::socketConnected, QStringLiteral("home"),
                                    [self](const SendResponseModel&) {
                                        if (self && !self->_closed) {
                                            LogUtils::d(QStringLiteral("ContentController 成功链接"));
                                            self->socketSuccess();
                                        }
                                    });
    _deps.socket->addIssueSubscribe(SocketIssueStatus::socketClosed, QStringLiteral("home"),
                                    [self](const SendResponseModel&) {
                                        if (self) {
                                            self->_isSubscribed = false;
                                        }
                                    });
}

QCoro::Task<> ContentController::socketSuccess() {
    QPointer<ContentController> self(this);
    if (_deps.api) {
        (void)ContentDataUtils::getUserInfo(*_deps.api);  // not awaited: the profile follows
    }
    if (_deps.pullOnConnect && !_isPulling) {
        _canPull = true;
        _pullPage = 1;
        initFolderList();
        initTagList();
        co_await getNoteList(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block));
        if (!self) {
            co_return;
        }
        co_await db::OfflineData::uploadNewData();
        if (!self) {
            co_return;
        }
    }
    if (!_isSubscribed) {
        subscribeSocket();
    }
}

void ContentController::subscribeSocket() {
    if (!_deps.socket) {
        return;
    }
    SendRequestModel request;
    request.requestId = QStringLiteral("subscribed") + QString::number(QDateTime::currentMSecsSinceEpoch());
    request.event = QStringLiteral("subscribe");
    request.request = QString::fromUtf8(QJsonDocument(ContentBean{}.toJson()).toJson(QJsonDocument::Compact));
    QPointer<ContentController> self(this);
    SocketManagerUtil* socket = _deps.socket;
    socket->sendMessage(request.createTime(), [self, socket](const SendResponseModel& answer) {
        if (!self || answer.code != 200) {
            return;
        }
        socket->setConnectionHandle(answer.content.value_or(QString()));
        self->_isSubscribed = true;
        LogUtils::d(QStringLiteral("订阅成功！！！！！！！！！！！"));
    });
}

void ContentController::initTagList() {
    if (!_deps.tags) {
        return;
    }
    QPointer<ContentController> self(this);
    // The tag answer is taken as the complete list, so the pull always starts at its first page.
    _deps.tags->initTagList(1, [self] {
        if (self) {
            self->rechPageTag();
        }
    });
}

void ContentController::onNetRecover(bool recovered) {
    if (!recovered) {
        return;
    }
    _pullPage = 1;
    _canPull = true;
    initPageData();
}

// ---- local paging ----

void ContentController::getPagedNoteData(bool isLoadMore) {
    if (!isLoadMore) {
        _localPage = 1;
    }
    if (_onlineSearch && isOnlineSearch() && online()) {
        LogUtils::e(QStringLiteral("在线搜索: 第 %1 页").arg(_localPage));
        // Page 1 falls back to the local query inside the search when the server gives nothing.
        searchNoteOnline();
        return;
    }
    if (!isLoadMore) {
        _searchStats.reset();
        updateSubMenuCounts();
    }
    QList<ContentBean> page = queryLocalPage();
    if (!isLoadMore) {
        _contentList.clear();
    }
    keepPlayState(page);
    _contentList.append(page);
    Q_EMIT contentListChanged();
}

QList<ContentBean> ContentController::queryLocalPage() {
    _searchText = _searchBox;
    db::NoteListFilter filter;
    filter.page = _localPage;
    filter.pageSize = kPageSize;
    filter.searchText = _searchText;
    filter.blockTypes = getCurrentBlockTypes();
    filter.isCollect = shouldFilterCollect();
    filter.isTodo = shouldFilterTodo();
    if (!_tagFilter.isEmpty()) {
        filter.tagName = _tagFilter;
    }
    filter.is_archive = true;
    filter.folderId = getCurrentFolderId();
    filter.isNoTag = _isNoTag;
    filter.isNoFolder = _isNoFolder;
    filter.startTime = searchStartTime();
    filter.endTime = searchEndTime();
    filter.isUpDateSorting = isUpdateSorting();
    auto& helper = db::NoteListActionHelper::instance();
    QList<ContentBean> page = toNotes(helper.queryNoteList(filter));
    db::NoteListFilter countFilter = filter;
    countFilter.isNoTag = false;
    countFilter.isNoFolder = false;
    countFilter.startTime = 0;
    countFilter.endTime = 0;
    ++_totalGeneration;
    // A short text can be found in most notes, and counting them all takes longer than a frame:
    // the page then counts only far enough to know whether another page exists, and the exact
    // total follows from the store's reader. So does every further page scrolling lists: its
    // exact count of a large store would stall the scroll between two frames.
    // Short words are counted at once from the store's in-memory index when it holds them.
    const bool searching = !_searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty();
    const std::optional<qint64> exact = searching ? db::countNoteListInMemory(countFilter) : std::nullopt;
    const bool countOffThread = _deps.storeReader && !exact && (searching || _localPage > 1);
    _totalCount = exact            ? *exact
                  : countOffThread ? helper.countNoteList(countFilter, qint64(_localPage) * kPageSize + 1)
                                   : helper.countNoteList(countFilter);
    LogUtils::e(QStringLiteral("查询条件: 内容类型=%1, 收藏=%2, 待办=%3, 标签=%4, 文件夹ID=%5")
                    .arg(filter.blockTypes.isEmpty() ? QStringLiteral("全部")
                                                     : filter.blockTypes.join(QStringLiteral(", ")))
                    .arg(filter.isCollect)
                    .arg(filter.isTodo)
                    .arg(_tagFilter)
                    .arg(filter.folderId));
    if (countOffThread) {
        countTotalOffThread(helper.countNoteListSql(countFilter));
    } else {
        LogUtils::e(QStringLiteral("查询结果: 共找到 %1 条记录").arg(_totalCount));
    }
    if (!_searchBox.isEmpty()) {
        SearchHighlighter::setBlockSearchStr(page, _searchBox);
    }
    return page;
}

void ContentController::countTotalOffThread(db::NoteListSql statement) {
    const quint64 generation = _totalGeneration;
    auto* watcher = new QFutureWatcher<std::optional<qint64>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<qint64> total = watcher->result();
        if (generation != _totalGeneration || !total) {
            return;  // a newer load or a reset came first, or the reader failed (logged there)
        }
        _totalCount = *total;
        LogUtils::e(QStringLiteral("查询结果: 共找到 %1 条记录").arg(_totalCount));
    });
    watcher->setFuture(_deps.storeReader->total(std::move(statement)));
}

SearchQuery ContentController::onlineQuery() const {
    SearchQuery q;
    q.query = _searchBox;
    q.page = _localPage;
    q.size = kPageSize;
    // The images-and-video tab names two types and the server takes one: it is searched
    // without a type rather than as text.
    if (_selectSubMenu && *_selectSubMenu != ElementEvent::imageAndViodeBtn) {
        q.filterType = db::NoteListActionHelper::blockTypeCode(elementValue(*_selectSubMenu));
    }
    if (_isNoFolder) {
        q.folderId = 0;
    } else if (const qint64 folder = getCurrentFolderId(); folder != 0) {
        q.folderId = folder;
    }
    if (!_tagFilter.isEmpty()) {
        q.filterTag = _tagFilter;
    }
    q.startTime = searchStartTime();
    q.endTime = searchEndTime();
    q.filterHasNoTags = _isNoTag;
    return q;
}

void ContentController::setOnlineSearching(bool on) {
    if (on != _isOnlineSearching) {
        _isOnlineSearching = on;
        Q_EMIT isOnlineSearchingChanged();
        update();
    }
}

QCoro::Task<int> ContentController::searchNoteOnline() {
    if (!_onlineSearch) {
        co_return 0;
    }
    QPointer<ContentController> self(this);
    const int page = _localPage;
    _searchText = _searchBox;
    if (page == 1) {
        setOnlineSearching(true);
    }
    std::function<void(const TypeStats&)> onCount = [self](const TypeStats& stats) {
        if (self) {
            self->setSearchNoteCount(stats);
        }
    };
    SearchQuery query = onlineQuery();
    _onlineLoading = true;
    std::optional<QList<ContentBean>> notes =
        co_await _onlineSearch->load(std::move(query), std::move(onCount));
    if (!self) {
        co_return 0;
    }
    if (!notes) {
        // A newer load took over the list and its loading state.
        co_return 0;
    }
    _onlineLoading = false;
    if (page > 1) {
        _isScrollLoadingMore = false;
    }
    if (page == 1) {
        _contentList.clear();
    }
    keepPlayState(*notes);
    _contentList.append(*notes);
    setOnlineSearching(false);
    Q_EMIT contentListChanged();
    update();
    co_return int(notes->size());
}

void ContentController::setSearchNoteCount(const TypeStats& stats) {
    LogUtils::i(QStringLiteral("设置搜索笔记总数: %1").arg(stats.totalCount));
    _totalCount = stats.totalCount;
    ++_totalGeneration;
    _searchStats = stats;
    updateSubMenuCounts(stats);
}

ContentController::LoadResult ContentController::onLoadMore() {
    const qint64 pages = (_totalCount + kPageSize - 1) / kPageSize;
    if (_localPage >= pages) {
        return LoadResult::noMore;
    }
    ++_localPage;
    _isScrollLoadingMore = true;
    getPagedNoteData(true);
    // A server page is still on its way: the flag stays up until it arrives, so that scrolling
    // does not ask for the page after it meanwhile (which would drop this one).
    if (!_onlineLoading) {
        _isScrollLoadingMore = false;
    }
    return LoadResult::success;
}

ContentController::LoadResult ContentController::onRefresh() {
    _localPage = 1;
    getPagedNoteData();
    return LoadResult::success;
}

void ContentController::refreshPage(bool clearTag) {
    if (_closed || _globalEditing) {
        return;
    }
    resetPage(clearTag);
    if (_selectSubMenu) {
        updateHeaderTitle();
    }
    getPagedNoteData();
}

void ContentController::resetPage(bool clearTag) {
    if (_closed) {
        return;
    }
    _canPull = false;
    _pullPage = 1;
    _localPage = 1;
    _totalCount = 0;
    ++_totalGeneration;
    _searchStats.reset();
    if (clearTag && !_tagFilter.isEmpty()) {
        _tagFilter.clear();
        Q_EMIT tagFilterChanged();
    }
    _isScrollLoadingMore = false;
    _contentList.clear();
    Q_EMIT contentListChanged();
    update();
}

void ContentController::rechPageTag() {
    const QList<TagList> tags = db::TagActionHelper::instance().getTagList();
    LogUtils::d(QStringLiteral("页面tag通知刷新:%1 -- %2").arg(_pageTagList.size()).arg(tags.size()));
    _pageTagList = tags;
    update({QStringLiteral("Refresh_all_tag_id")});
}

void ContentController::updateItemsFromDB(const QStringList& uniqueIds) {
    if (uniqueIds.isEmpty()) {
        return;
    }
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    const QList<ContentBean> notes =
        toNotes(db::NoteListActionHelper::instance().queryNoteListByIds(uniqueIds, options));
    bool changed = false;
    for (const ContentBean& note : notes) {
        for (auto& shown : _contentList) {
            if (shown.unique_id == note.unique_id) {
                shown = note;
                keepPlayState(shown);
                changed = true;
            }
        }
    }
    if (changed) {
        Q_EMIT contentListChanged();
    }
}

// ---- live changes ----

void ContentController::handleReceivedData(const SocketListenData& data) {
    std::optional<ContentBean> note;
    if (data.data.metaType() == QMetaType::fromType<SyncNote>()) {
        note = data.data.value<SyncNote>().note;
        auto& helper = db::NoteListActionHelper::instance();
        const QString uid = note->unique_id.value_or(QString());
        const auto records = helper.queryAppendRecords({uid});
        note->appendRecords.clear();
        for (const auto& row : records.value(uid)) {
            if (auto r = db::NoteListActionHelper::toNote(db::NoteListItem{row, {}})) {
                note->appendRecords.append(*r);
            }
        }
    }
    switch (data.type) {
        case SocketDataType::note:
            if (note) {
                if (note->isAppendNote()) {
                    auto parent = db::NoteListActionHelper::instance().findNoteByUniqueId(*note->parentId);
                    auto parentNote = parent ? db::NoteListActionHelper::toNote(*parent) : std::nullopt;
                    updateContentList(parentNote ? *parentNote : *note);
                } else {
                    updateContentList(*note);
                }
                if (data.payload && data.payload->value(QStringLiteral("block_tags")).isArray()) {
                    rechPageTag();
                }
                update();
            } else if (data.data.metaType() == QMetaType::fromType<ListenData>()) {
                refreshPage();
            }
            break;
        case SocketDataType::tag:
            rechPageTag();
            break;
        case SocketDataType::noteAndTag:
            refreshPage();
            rechPageTag();
            break;
        case SocketDataType::userPortrait:
            emitEvent(bus::showUserPortrait);
            break;
        default:
            break;
    }
}

bool ContentController::isAddCurList(const ContentBean& note) const {
    if (!_selectSubMenu || *_selectSubMenu == ElementEvent::textBtn ||
        *_selectSubMenu == ElementEvent::locationBtn || *_selectSubMenu == ElementEvent::longNote) {
        return true;
    }
    return getCurrentBlockTypes().contains(note.type.value_or(QString()));
}

void ContentController::updateContentList(const ContentBean& note) {
    LogUtils::i(QStringLiteral("笔记类型：%1 -- selectMenu=%2-- selectSubMenu=%3")
                    .arg(note.type.value_or(QString()), elementName(_selectMenu),
                         _selectSubMenu ? elementName(*_selectSubMenu) : QString()));
    if (!isAddCurList(note)) {
        return;
    }
    std::optional<int> candidate = 0;
    bool found = false;
    const qint64 created = timeOf(note.create_time);
    for (int i = 0; i < _contentList.size(); ++i) {
        if (_contentList[i].id == note.id) {
            found = true;
            break;
        }
        if (timeOf(_contentList[i].create_time) > created) {
            candidate = i + 1 < _contentList.size() ? std::optional<int>(i + 1) : std::nullopt;
        }
    }
    if (found) {
        const qint64 status = note.status.value_or(1);
        if (status == 2 || status == -1) {
            _contentList.removeIf([&](const ContentBean& n) { return n.id == note.id; });
        } else {
            for (auto& shown : _contentList) {
                if (shown.id == note.id) {
                    shown = note;
                    keepPlayState(shown);
                }
            }
            if ((_selectMenu == ElementEvent::needBtn && note.is_collect.value_or(0) != 1) ||
                (_selectMenu == ElementEvent::todoBtn && note.is_todo.value_or(0) != 1)) {
                _contentList.removeIf([&](const ContentBean& n) { return n.id == note.id; });
            }
        }
        Q_EMIT contentListChanged();
    } else if (candidate) {
        bool offer = false;
        if (_selectMenu == ElementEvent::mainBtn ||
            elementValue(_selectMenu) == note.type.value_or(QString())) {
            offer = true;
        } else if (_selectMenu == ElementEvent::needBtn) {
            offer = note.is_collect.value_or(0) == 1;
        } else if (_selectMenu == ElementEvent::todoBtn) {
            offer = note.is_todo.value_or(0) == 1;
        }
        if (offer) {
            insertCreatedNoteIfVisible(note);
        }
    }
    update();
    syncNoteChangeToMainPage(note, false);
}

void ContentController::syncNoteChangeToMainPage(const ContentBean& note, bool removed) {
    if (_deps.detailPages) {
        _deps.detailPages->syncNoteToAllDetailPages(note, removed);
    } else {
        emitEvent(bus::relatePageUpdate, note.toJson());
    }
}

void ContentController::insertCreatedNoteIfVisible(ContentBean note) {
    _contentList.removeIf([&](const ContentBean& n) { return sameIdentity(n, note); });
    if (matchesCurrentNoteList(note)) {
        if (!_searchText.isEmpty()) {
            QList<ContentBean> one{note};
            SearchHighlighter::setBlockSearchStr(one, _searchText);
            note = one.first();
        }
        _contentList.insert(findCreatedNoteInsertIndex(note), note);
    }
    if (_deps.detailPages) {
        _deps.detailPages->notifyBookDetailNewNote(note, note.bookId);
    }
    Q_EMIT contentListChanged();
    update();
}

void ContentController::createVoiceNode(const ContentBean& note) {
    for (ContentBean& listed : _contentList) {
        if (sameIdentity(listed, note)) {
            listed.isUploadSuccess = note.isUploadSuccess;
            listed.noteStatus = note.noteStatus;
            Q_EMIT contentListChanged();
            update();
            return;
        }
    }
    insertCreatedNoteIfVisible(note);
}

int ContentController::findCreatedNoteInsertIndex(const ContentBean& note) const {
    const bool byUpdate = isUpdateSorting();
    auto key = [byUpdate](const ContentBean& n) { return timeOf(byUpdate ? n.update_time : n.create_time); };
    const bool pinned = note.isTop > 0;
    const qint64 k = key(note);
    for (int i = 0; i < _contentList.size(); ++i) {
        const bool shownPinned = _contentList[i].isTop > 0;
        if (shownPinned == pinned && key(_contentList[i]) <= k) {
            return i;
        }
        if (pinned && !shownPinned) {
            return i;
        }
    }
    return int(_contentList.size());
}

bool ContentController::matchesCurrentNoteList(const ContentBean& note) const {
    if (note.userId.value_or(QString()) != db::DbCurrentUser::currentUserId() ||
        note.status.value_or(1) != 1) {
        return false;
    }
    if (note.isAppendNote() || note.isVault.value_or(0) == 1 ||
        note.archiveStatus != NoteArchiveStatus::NOT_ARCHIVE) {
        return false;
    }
    if (shouldFilterCollect() && note.is_collect.value_or(0) != 1) {
        return false;
    }
    if (shouldFilterTodo() && note.is_todo.value_or(0) != 1) {
        return false;
    }
    if (const qint64 folder = getCurrentFolderId(); folder > 0 && note.folderId.value_or(0) != folder) {
        return false;
    }
    if (_isNoFolder && note.folderId.value_or(0) != 0) {
        return false;
    }
    const QStringList tags = note.tags.value_or(QStringList());
    if (!_tagFilter.isEmpty() && !tags.contains(_tagFilter)) {
        return false;
    }
    if (_isNoTag && !tags.isEmpty()) {
        return false;
    }
    const qint64 start = searchStartTime();
    const qint64 end = searchEndTime();
    if (start >= 1 && end >= 1) {
        const qint64 created = timeOf(note.create_time);
        if (created < start || created > end) {
            return false;
        }
    }
    const QStringList types = getCurrentBlockTypes();
    if (!types.isEmpty() && !matchesBlockTypes(note, types)) {
        return false;
    }
    return _searchText.isEmpty() || matchesSearchText(note, _searchText);
}

bool ContentController::matchesBlockTypes(const ContentBean& note, const QStringList& types) {
    if (!note.type || note.type->isEmpty()) {
        return false;
    }
    if (types.contains(*note.type)) {
        return true;
    }
    auto anySource = [&](qint64 source) {
        for (const Media& m : note.attachment.value_or(MediaList())) {
            if (m.sourceType.value_or(0) == source) {
                return true;
            }
        }
        return false;
    };
    if (types.contains(QStringLiteral("video")) && types.contains(QStringLiteral("textAndVideo"))) {
        return anySource(4);
    }
    if (types.contains(QStringLiteral("voice")) && types.contains(QStringLiteral("audio"))) {
        return anySource(3);
    }
    return false;
}

bool ContentController::matchesSearchText(const ContentBean& note, const QString& text) {
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return true;
    }
    QStringList names;
    for (const Media& m : note.attachment.value_or(MediaList())) {
        names.append(m.name.value_or(QString()));
    }
    const QString haystack =
        (note.searchStr.value_or(QString()) + QLatin1Char(' ') + names.join(QLatin1Char(' '))).toLower();
    for (const QString& w : words) {
        if (haystack.contains(w.toLower())) {
            return true;
        }
    }
    return false;
}

void ContentController::updateContentListItem(const ContentBean& note) {
    bool changed = false;
    for (auto& shown : _contentList) {
        if (shown.unique_id && shown.unique_id == note.unique_id) {
            shown = note;
            keepPlayState(shown);
            changed = true;
        }
    }
    if (changed) {
        Q_EMIT contentListChanged();
    }
    update();
    // The row is written whether or not the note is shown.
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {note})) {
        LogUtils::w(QStringLiteral("更新笔记失败: ") + note.unique_id.value_or(QString()));
    }
}

void ContentController::hostInitLocationData() {
    if (!_isScrollLoadingMore) {
        LogUtils::d(QStringLiteral("当前页面isScrollLoadingMore =====> %1").arg(_localPage));
        return;
    }
    if (!_contentList.isEmpty()) {
        _isScrollLoadingMore = false;
    }
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE userId = ? AND status = 1 AND "
                       "IFNULL(is_archive, 0) = 0"),
        {db::DbCurrentUser::currentUserId()});
    _totalCount = rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : 0;
    ++_totalGeneration;
}

void ContentController::onCardFileDownloadProgress(const ContentBean& note, qint64 state) {
    for (auto& shown : _contentList) {
        if (isSameNote(shown, note)) {
            shown.isDownloadSuccess = state;
            if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {shown})) {
                LogUtils::w(QStringLiteral("下载状态写入失败: ") + shown.unique_id.value_or(QString()));
            }
        }
    }
    update();
}

void ContentController::hostRemoveNote(const ContentBean& note) {
    if (_contentList.removeIf([&](const ContentBean& n) { return isSameNote(n, note); }) > 0) {
        Q_EMIT contentListChanged();
    }
}

void ContentController::updataContentListItemByIds(const QStringList& uniqueIds,
                                                   std::optional<NoteArchiveStatus> status) {
    if (status == NoteArchiveStatus::NOT_ARCHIVE) {
        QStringList missing;
        for (const QString& id : uniqueIds) {
            const bool shown = std::any_of(_contentList.cbegin(), _contentList.cend(),
                                           [&](const ContentBean& n) { return n.unique_id == id; });
            if (!shown && !id.isEmpty()) {
                missing.append(id);
            }
        }
        if (!missing.isEmpty()) {
            QList<ContentBean> found =
                toNotes(db::NoteListActionHelper::instance().queryNoteListByIds(missing));
            keepPlayState(found);
            _contentList.append(found);
            Q_EMIT contentListChanged();
        }
    } else if (_searchBox.isEmpty()) {
        const QSet<QString> ids(uniqueIds.cbegin(), uniqueIds.cend());
        if (_contentList.removeIf(
                [&](const ContentBean& n) { return ids.contains(n.unique_id.value_or(QString())); }) > 0) {
            Q_EMIT contentListChanged();
        }
    }
    update();
}

void ContentController::onInit() {
    _busListeners.append({bus::netRecover.key(),
                          onEvent(bus::netRecover, this, [this](const bool& on) { onNetRecover(on); })});
    _busListeners.append(
        {bus::updateAppData.key(), onEvent(bus::updateAppData, this, [this] { onUpdateAppData(); })});
    _busListeners.append(
        {bus::offdataUpdataSuccess.key(),
         onEvent(bus::offdataUpdataSuccess, this, [this](const QString& id) { offDataUpdateSuccess(id); })});
    listenerSocket();
    for (QObject* stream : {_deps.pushes, _deps.notify}) {
        if (stream) {
            listenTo(stream);
        }
    }
    if (_deps.audio) {
        _audioStates = connect(_deps.audio, &editor::AudioPlayback::audioStateChanged, this,
                               &ContentController::onAudioStateChanged);
    }
    initPageData(false, true);
}

void ContentController::listenTo(QObject* stream) {
    if (auto* data = qobject_cast<WebSocketData*>(stream)) {
        _streams.append(
            connect(data, &WebSocketData::dataStream, this, &ContentController::handleReceivedData));
    } else if (auto* notify = qobject_cast<CentrifugeManager*>(stream)) {
        _streams.append(
            connect(notify, &CentrifugeManager::dataStream, this, &ContentController::handleReceivedData));
    }
}

void ContentController::offDataUpdateSuccess(const QString& uniqueId) {
    updateItemsFromDB({uniqueId});
}

void ContentController::onClose() {
    for (const auto& c : std::as_const(_streams)) {
        disconnect(c);
    }
    _streams.clear();
    for (const auto& [name, id] : std::as_const(_busListeners)) {
        eventBus().off(name, id);
    }
    _busListeners.clear();
    disconnect(_audioStates);
    _closed = true;
}

// ---- the folder section's view of the page ----

qint64 ContentFolderNotes::folderFilterId() const {
    return _page.getCurrentFolderId();
}

bool ContentFolderNotes::shouldFilterByFolder() const {
    return _page.shouldFilterByFolder();
}

void ContentFolderNotes::filterByFolder(const db::FolderItem& item) {
    _page.filterByFolder(FolderFilter{item.id, item.name});
}

void ContentFolderNotes::showAllNotes() {
    _page.itemCallBack(ElementEvent::mainBtn);
}

void ContentFolderNotes::updateHeaderTitle() {
    _page.updateHeaderTitle();
}

void ContentFolderNotes::onRefresh() {
    (void)_page.onRefresh();
}

void ContentFolderNotes::updateItemsFromDB(const QStringList& uniqueIds) {
    _page.updateItemsFromDB(uniqueIds);
}

}  // namespace vorlen::notes
