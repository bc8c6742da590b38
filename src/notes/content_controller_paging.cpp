// The page controller's paging: the store's pages of the current filters, the online search's
// pages, loading more and refreshing.
#include "notes/content_controller.h"

#include <QFutureWatcher>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/note_store_reader.h"
#include "db/proto/proto_codec.h"
#include "db/raw_store_access.h"
#include "db/tag_action_helper.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "notes/content_controller_notes.h"
#include "notes/listed_note_text.h"
#include "notes/search/search_helper.h"
#include "notes/search_highlighter.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_manager_util.h"

namespace vorlen::notes {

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
    takeLocalPage(queryLocalPage(), !isLoadMore);
    Q_EMIT contentListChanged();
}

void ContentController::takeLocalPage(QList<ContentBean> page, bool newList) {
    if (newList) {
        _contentList.clear();
        clearReleased();
        _serverList = false;
    }
    keepPlayState(page);
    dropDerivedText(page);
    _contentList.append(page);
}

db::NoteListFilter ContentController::localPageFilter() {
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
    return filter;
}

namespace {

// The filter the list's total counts: the page's, without the conditions the total leaves out.
db::NoteListFilter totalFilterOf(db::NoteListFilter filter) {
    filter.isNoTag = false;
    filter.isNoFolder = false;
    filter.startTime = 0;
    filter.endTime = 0;
    return filter;
}

struct ReadPage {
    QList<ContentBean> notes;
    qint64 total = 0;
};

}  // namespace

QList<ContentBean> ContentController::queryLocalPage() {
    const db::NoteListFilter filter = localPageFilter();
    auto& helper = db::NoteListActionHelper::instance();
    QList<ContentBean> page = listed::toNotes(helper.queryNoteList(filter));
    const db::NoteListFilter countFilter = totalFilterOf(filter);
    ++_totalGeneration;
    // Counting every note of a large store takes longer than a frame (some 100 ms at 100,000
    // notes), and so does a short text found in most of them: a page counts only far enough to
    // know whether another page exists, and the exact total follows from the store's reader. The
    // list needs no more of its total than that, on the first page as on the further ones.
    // Short words are counted at once from the store's in-memory index when it holds them.
    const bool searching = !_searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty();
    const std::optional<qint64> exact = searching ? db::countNoteListInMemory(countFilter) : std::nullopt;
    const bool countOffThread = _deps.storeReader && !exact;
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
        clearReleased();
    }
    _serverList = true;
    keepPlayState(*notes);
    dropDerivedText(*notes);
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
    if (loadLater()) {
        return LoadResult::success;  // notes listed before and let go meanwhile, read back by id
    }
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

void ContentController::reloadFirstPageOffThread() {
    const bool searching = !_searchBox.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty();
    if (!_deps.storeReader || searching || _closed || _globalEditing) {
        refreshPage(false);
        return;
    }
    // The pull's state is reset now, as a reload at once would; the list shown stays until the
    // page that replaces it is read.
    resetPullState();
    ++_pendingLocalReloads;
    const db::NoteListFilter filter = localPageFilter();
    const quint64 listChanges = _listChanges;
    const qint64 ownChanges = db::DBManager::instance().ownChanges();
    auto* watcher = new QFutureWatcher<std::optional<ReadPage>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, filter, listChanges, ownChanges] {
        watcher->deleteLater();
        --_pendingLocalReloads;
        const std::optional<ReadPage> read = watcher->result();
        if (_closed || _globalEditing) {
            return;
        }
        // A list changed here, a write of this connection or a changed filter since the read
        // began: the page read may miss it, so it is read again here.
        if (!read || listChanges != _listChanges || ownChanges != db::DBManager::instance().ownChanges() ||
            !_searchBox.split(QLatin1Char(' '), Qt::SkipEmptyParts).isEmpty()) {
            refreshPage(false);
            return;
        }
        _localPage = 1;
        _isScrollLoadingMore = false;
        ++_totalGeneration;
        _searchStats.reset();
        updateSubMenuCounts();
        _totalCount = read->total;
        takeLocalPage(read->notes, true);
        if (_selectSubMenu) {
            updateHeaderTitle();
        }
        Q_EMIT contentListChanged();
        update();
    });
    watcher->setFuture(_deps.storeReader->read<ReadPage>([filter] {
        auto& helper = db::NoteListActionHelper::instance();
        ReadPage page;
        page.notes = listed::toNotes(helper.queryNoteList(filter));
        page.total = helper.countNoteList(totalFilterOf(filter));
        return page;
    }));
}

void ContentController::resetPullState() {
    // A pull under way keeps its pages: one cut short between two full pages would leave the
    // rest of the library unpulled until the next pull. It reloads the list itself at its end.
    if (_isPulling) {
        return;
    }
    _canPull = false;
    _pullPage = 1;
}

void ContentController::resetPage(bool clearTag) {
    if (_closed) {
        return;
    }
    resetPullState();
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
    clearReleased();
    Q_EMIT contentListChanged();
    update();
}

void ContentController::rechPageTagSoon() {
    if (_tagReloadQueued) {
        return;
    }
    _tagReloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        _tagReloadQueued = false;
        if (!_closed) {
            rechPageTag();
        }
    });
}

void ContentController::rechPageTag() {
    const quint64 generation = ++_tagGeneration;
    if (!_deps.storeReader) {
        const QList<TagList> tags = db::TagActionHelper::instance().getTagList();
        LogUtils::d(QStringLiteral("页面tag通知刷新:%1 -- %2").arg(_pageTagList.size()).arg(tags.size()));
        _pageTagList = tags;
        update({QStringLiteral("Refresh_all_tag_id")});
        return;
    }
    // The tags themselves at once; their counts read every tagged note (hundreds of ms in a large
    // store), so they come from the reader. Meanwhile a tag keeps the count it showed.
    QHash<QString, std::optional<qint64>> shown;
    for (const TagList& tag : std::as_const(_pageTagList)) {
        shown.insert(tag.name.value_or(QString()), tag.block_count);
    }
    QList<TagList> tags = db::TagActionHelper::instance().getTagListUncounted();
    for (TagList& tag : tags) {
        tag.block_count = shown.value(tag.name.value_or(QString()), qint64(0));
    }
    LogUtils::d(QStringLiteral("页面tag通知刷新:%1 -- %2").arg(_pageTagList.size()).arg(tags.size()));
    _pageTagList = tags;
    update({QStringLiteral("Refresh_all_tag_id")});
    using Counts = QHash<QString, qint64>;
    auto* watcher = new QFutureWatcher<std::optional<Counts>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<Counts> counts = watcher->result();
        if (generation != _tagGeneration || !counts) {
            return;  // a newer reload of the tags came first, or the reader failed
        }
        for (TagList& tag : _pageTagList) {
            tag.block_count = counts->value(tag.name.value_or(QString()), 0);
        }
        update({QStringLiteral("Refresh_all_tag_id")});
    });
    watcher->setFuture(_deps.storeReader->read<Counts>(
        [user = db::DbCurrentUser::currentUserId()] { return db::TagActionHelper::tagCounts(user); }));
}

}  // namespace vorlen::notes
