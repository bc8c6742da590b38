#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/content_bean.h"
#include "models/search_result.h"
#include "models/tag_list.h"
#include "notes/element_event.h"
#include "notes/folders/folder_notes_sink.h"
#include "notes/note_list_host.h"
#include "notes/notes_page_ports.h"

namespace vorlen {
namespace db {
class NoteStoreReader;
struct NoteListSql;
struct NoteListFilter;
}  // namespace db
namespace editor {
class AudioPlayback;
struct AudioPlayInfo;
}  // namespace editor
class DioManager;
class FolderInitializer;
class SocketManagerUtil;
class TagSyncUtil;
struct SocketListenData;
}  // namespace vorlen

namespace vorlen::notes {

class ContentController;
class ContentListController;
class DetailPageSyncManager;
class OnlineSearch;
class SearchHelper;
struct SearchQuery;

/// What the notes page controller uses of the rest of the window.
struct ContentControllerDeps {
    /// The API client of the window; required for the pull.
    DioManager* api = nullptr;
    /// After each first-page load: the one-time copy of the existing notes' skins, given the
    /// align time read before that load; none: no copy.
    std::function<void(qint64 alignTimeBefore)> backfillSkins;
    /// After each pull of the notes: the themes' pull and the shelf's reload (discovery's).
    std::function<void()> pullDiscovery;
    FolderTree* folders = nullptr;
    PageOverlay* overlay = nullptr;
    /// The tag pull; without it the page pulls no tags.
    TagSyncUtil* tags = nullptr;
    /// The folder pull; without it the page pulls no folders.
    FolderInitializer* folderPull = nullptr;
    /// The sync socket; with it every connection pulls again and subscribes the page.
    SocketManagerUtil* socket = nullptr;
    /// What the sync socket's handlers and the notification client publish: the page merges
    /// every pushed note into the shown list (none: pushes reach the store only).
    QObject* pushes = nullptr;
    QObject* notify = nullptr;
    /// False when the window catches up after each connection itself (`ConnectionSync`): a
    /// connection then only subscribes the page, so one connection gives one pull.
    bool pullOnConnect = true;
    /// The shared audio player; without it nothing plays from the list.
    editor::AudioPlayback* audio = nullptr;
    /// Signs an object-storage path for download (none: the player gets an empty address).
    std::function<QCoro::Task<std::optional<QString>>(QString path)> signUrl;
    /// True while the list is in batch-selection mode.
    std::function<bool()> batchMode;
    /// The connection state (the connectivity manager's flag by default).
    std::function<bool()> online;
    /// True when the application style asks for sorting by update time.
    std::function<bool()> updateTimeSorting;
    /// Delay of the local reload after a pull, in ms.
    int reloadDelayMs = 200;
    /// The server search; without it a search text searches the local store only.
    SearchHelper* search = nullptr;
    /// The page's operation controller as the window keeps it; none when unset.
    std::function<ContentListController*()> listController;
    /// Carries the page's note changes into the open detail pages and announces them
    /// ("relatePageUpdate"); without it the change is only announced.
    DetailPageSyncManager* detailPages = nullptr;
    /// Ends batch selection: a change of the left panel's filter leaves no ticked note unseen.
    std::function<void()> cancelBatchSelect;
    /// The composer: a chosen tag goes into its input, and an input holding only a tag is
    /// cleared when the tag view is chosen again; none: the composer is left alone.
    std::function<void(const QString&)> setTagIntoInput;
    std::function<void()> clearTagOnlyInput;
    /// The store's reader: with it a search's exact total is counted off the UI thread (the page
    /// meanwhile knows only whether another page exists); without it the total is counted here.
    db::NoteStoreReader* storeReader = nullptr;
};

/// The folder filter of the list.
struct FolderFilter {
    QString id;
    QString name;
};

/// The notes page as the folder section reaches it.
class ContentFolderNotes final : public FolderNotesSink {
public:
    explicit ContentFolderNotes(ContentController& page) : _page(page) {}
    [[nodiscard]] qint64 folderFilterId() const override;
    [[nodiscard]] bool shouldFilterByFolder() const override;
    void filterByFolder(const db::FolderItem& item) override;
    void showAllNotes() override;
    void updateHeaderTitle() override;
    void onRefresh() override;
    void updateItemsFromDB(const QStringList& uniqueIds) override;

private:
    ContentController& _page;
};

/// The controller of the main notes page: the shown list, its filters and title, the server
/// pull, local paging and the changes pushed into the list.
class ContentController final : public QObject, public NoteListHost {
    Q_OBJECT
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY headerTitleChanged)
    Q_PROPERTY(QString searchBoxText READ searchBoxText NOTIFY searchBoxTextChanged)
    Q_PROPERTY(bool isOnlineSearching READ isOnlineSearching NOTIFY isOnlineSearchingChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing WRITE setSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(bool isNoTag READ isNoTag NOTIFY searchConditionChanged)
    Q_PROPERTY(bool isNoFolder READ isNoFolder NOTIFY searchConditionChanged)
    Q_PROPERTY(qint64 conditionStartTime READ conditionStartTime NOTIFY searchConditionChanged)
    Q_PROPERTY(qint64 conditionEndTime READ conditionEndTime NOTIFY searchConditionChanged)

public:
    static constexpr int kPageSize = 60;
    static constexpr int kPullPageSize = 299;
    enum class LoadResult { success, noMore };

    explicit ContentController(ContentControllerDeps deps, QObject* parent = nullptr);
    ~ContentController() override;

    // ---- state ----
    [[nodiscard]] const QList<ContentBean>& contentList() const { return _contentList; }
    [[nodiscard]] ElementEvent selectMenu() const { return _selectMenu; }
    [[nodiscard]] std::optional<ElementEvent> selectSubMenu() const { return _selectSubMenu; }
    [[nodiscard]] const QString& headerTitle() const { return _headerTitle; }
    [[nodiscard]] bool canPull() const { return _canPull; }
    [[nodiscard]] bool isPulling() const { return _isPulling; }
    /// False when the last pull brought notes the store refused (a full disk): the pull time
    /// stayed where it was and a later pull brings them again.
    [[nodiscard]] bool lastPullStored() const { return !_pullStoreFailed; }
    /// The sync-now refresh runs (set by the top bar, cleared when the refresh ends).
    [[nodiscard]] bool isSyncing() const { return _isSyncing; }
    void setSyncing(bool on);
    [[nodiscard]] int pullPage() const { return _pullPage; }
    [[nodiscard]] int localPage() const { return _localPage; }
    [[nodiscard]] qint64 totalCount() const { return _totalCount; }
    [[nodiscard]] const QList<TagList>& pageTagList() const { return _pageTagList; }
    [[nodiscard]] const QString& searchText() const { return _searchText; }
    [[nodiscard]] bool isClosed() const { return _closed; }
    /// A scroll-triggered page is loading; the list's scroll listener waits for it.
    [[nodiscard]] bool isScrollLoadingMore() const { return _isScrollLoadingMore; }
    /// A read of the list from the store is due after a pull (it runs a moment later).
    [[nodiscard]] bool localReloadPending() const { return _pendingLocalReloads > 0; }
    [[nodiscard]] const QString& searchBoxText() const { return _searchBox; }
    [[nodiscard]] bool isOnlineSearching() const { return _isOnlineSearching; }
    [[nodiscard]] bool isNoTag() const { return _isNoTag; }
    [[nodiscard]] bool isNoFolder() const { return _isNoFolder; }
    [[nodiscard]] qint64 conditionStartTime() const { return _conditionStartTime; }
    [[nodiscard]] qint64 conditionEndTime() const { return _conditionEndTime; }
    [[nodiscard]] const std::optional<QDate>& calendarDay() const { return _calendarDay; }
    /// The type counts of the online search that filled the list; none for a local list.
    [[nodiscard]] const std::optional<TypeStats>& onlineSearchStats() const { return _searchStats; }
    /// The notes page as the folder section reaches it.
    [[nodiscard]] FolderNotesSink& folderNotes() { return _folderNotes; }

    // ---- filter queries ----
    [[nodiscard]] QStringList getCurrentBlockTypes() const;
    [[nodiscard]] bool shouldFilterCollect() const { return _selectMenu == ElementEvent::needBtn; }
    [[nodiscard]] bool shouldFilterTodo() const { return _selectMenu == ElementEvent::todoBtn; }
    [[nodiscard]] bool shouldFilterByFolder() const {
        return _selectFolder.has_value() && _selectFolderId >= 1;
    }
    [[nodiscard]] qint64 getCurrentFolderId() const { return shouldFilterByFolder() ? _selectFolderId : 0; }
    [[nodiscard]] const QString& actionTagName() const { return _tagFilter; }
    [[nodiscard]] bool isOnlineSearch() const { return !_searchBox.isEmpty(); }
    [[nodiscard]] bool isSearching() const;
    [[nodiscard]] bool isSearchModel() const;
    [[nodiscard]] qint64 searchStartTime() const;
    [[nodiscard]] qint64 searchEndTime() const;
    [[nodiscard]] std::optional<qint64> selectCreateTime() const;
    [[nodiscard]] QString listViewValueKey() const;
    [[nodiscard]] bool isUpdateSorting() const;

    // ---- filter commands ----
    void itemCallBack(ElementEvent event);
    void subMenuCallBack(std::optional<ElementEvent> event);
    void tagSelect(const TagList& tag);
    void filterByFolder(const FolderFilter& folder);
    /// The text of the search box.
    void setSearchBoxText(const QString& text);
    void setSearchCondition(qint64 startTime, qint64 endTime, bool noTag, bool noFolder);
    void clearSearchCondition();
    void setCalendarDay(std::optional<QDate> day);
    void updateHeaderTitle();
    void setHeardTitle(const QString& title);
    /// Under the tag view, clears a composer that holds nothing but a tag.
    void clearQuillInput();
    /// Asks the left panel to recount, with the online search's counts by type when given.
    void updateSubMenuCounts(std::optional<TypeStats> typeStats = std::nullopt);

    // ---- server pull ----
    /// One page of the pull from `alignTime`; never throws.
    QCoro::Task<> getNoteList(qint64 alignTime);
    /// The first pull of the page.
    QCoro::Task<> initPageData(bool forceRefresh = false, bool isLoadShade = false);
    /// The sync-now refresh: folders, tags and notes from page 1 of the stored align time, then
    /// the notes saved offline; `isSyncing` ends with it (500 ms later when a pull already ran).
    QCoro::Task<> onUpdateAppData();
    /// The pull part of the refresh (folders, tags, notes); nothing while a pull runs.
    QCoro::Task<> pullAppData();
    /// Pulls what changed since the last sync and refreshes the tags (nothing while a pull runs).
    void catchUp();
    void onNetRecover(bool recovered);
    /// Pulls the whole tag list (not awaited), then reloads the page's tags.
    void initTagList();
    /// Pulls the folders when online; completes when they are stored.
    QCoro::Task<> initFolderList();
    /// Follows the sync socket's connection: each connection runs `socketSuccess`.
    void listenerSocket();
    /// The socket connected: pull from the stored align time (unless a pull runs or the window
    /// catches up itself, `pullOnConnect`), re-send the notes saved offline, and subscribe once
    /// per connection.
    QCoro::Task<> socketSuccess();
    void subscribeSocket();
    [[nodiscard]] bool isSubscribed() const { return _isSubscribed; }

    // ---- local paging ----
    /// One page into the list: from the server search while a search text is typed and the
    /// connection is up (page 1 waits for it and falls back to the local query when the server
    /// gives nothing), else from the local store.
    void getPagedNoteData(bool isLoadMore = false);
    /// One page of the server search into the list; completes with the number of notes taken
    /// (0 when a newer load overtook it).
    QCoro::Task<int> searchNoteOnline();
    /// The online search's counts: the total bounds scrolling, the left panel shows the types.
    void setSearchNoteCount(const TypeStats& stats);
    LoadResult onLoadMore();
    LoadResult onRefresh();
    void refreshPage(bool clearTag = false);
    void resetPage(bool clearTag);
    void rechPageTag();
    /// `rechPageTag` once the writes of this turn are in: a note that left the listed ones (to
    /// the recycle bin, or back from it) changes its tags' counts.
    void rechPageTagSoon();
    void updateItemsFromDB(const QStringList& uniqueIds);

    // ---- the held window ----
    // A long list keeps whole notes only for a window around the reader; the listed notes away
    // from it are held by unique id and read back from the store, a page at a time, as the reader
    // nears them. `contentList()` is that window; the indices the views use are into it.
    /// How many whole notes the list keeps at most once the reader moved away from its start.
    static constexpr int kHeldNotes = 600;
    /// A listed note held by unique id beside the window, with what places it in the list.
    struct HeldNote {
        QString uniqueId;
        qint64 created = 0;
        qint64 updated = 0;
        bool pinned = false;
    };
    /// Every listed note: the window and the notes held by id on either side of it.
    [[nodiscard]] int listedCount() const {
        return int(_releasedBefore.size() + _contentList.size() + _releasedAfter.size());
    }
    /// Listed notes before the window (toward the list's start) and after it, held by id.
    [[nodiscard]] int releasedBefore() const { return int(_releasedBefore.size()); }
    [[nodiscard]] int releasedAfter() const { return int(_releasedAfter.size()); }
    /// Lets whole pages go to ids from the window's ends while it holds more than `kHeldNotes`,
    /// never within a page of the window indices `first`..`last` (the cards in view); true when
    /// any went.
    bool releaseFarFrom(int first, int last);
    /// Reads the page of notes just before the window back from the store; false when none.
    bool loadEarlier();
    /// The window moves back to the list's start (the newest notes); false when it is there.
    bool showListStart();
    /// The listed notes with these unique ids in list order, those held by id read from the store.
    [[nodiscard]] QList<ContentBean> listedNotes(const QStringList& uniqueIds) const;
    /// The unique ids of every listed note, in list order (the window's and those held by id).
    [[nodiscard]] QStringList listedIds() const;

    // ---- live changes ----
    void handleReceivedData(const SocketListenData& data);
    void updateContentList(const ContentBean& note);
    void insertCreatedNoteIfVisible(ContentBean note);
    /// A new voice note: inserted into the list when it belongs there, or, when it is listed
    /// already, its upload state copied onto the listed one.
    void createVoiceNode(const ContentBean& note);
    void updateContentListItem(const ContentBean& note);
    [[nodiscard]] bool matchesCurrentNoteList(const ContentBean& note) const;
    [[nodiscard]] static bool matchesBlockTypes(const ContentBean& note, const QStringList& types);
    [[nodiscard]] static bool matchesSearchText(const ContentBean& note, const QString& text);
    [[nodiscard]] int findCreatedNoteInsertIndex(const ContentBean& note) const;

    // ---- the list-host interface ----
    [[nodiscard]] const QList<ContentBean>& hostContentList() const override { return _contentList; }
    [[nodiscard]] ElementEvent hostSelectMenu() const override { return _selectMenu; }
    [[nodiscard]] const QList<TagList>& cardTagList() const override { return _pageTagList; }
    void onCardTagTap(const TagList& tag) override { tagSelect(tag); }
    void onCardPlayVoice(const ContentBean& note, int index) override { playVoice(note, index); }
    [[nodiscard]] QString cardPlayingTime() const override { return _playingTime; }
    [[nodiscard]] ContentListController* contentListVm() const override {
        return _deps.listController ? _deps.listController() : nullptr;
    }
    void hostUpdate() override { update(); }
    void hostUpdateContentListItem(const ContentBean& note) override { updateContentListItem(note); }
    void hostRefreshPage() override { refreshPage(); }
    void hostInitLocationData() override;
    /// Nothing to mirror: this is the main page.
    void syncNoteChangeToMainPage(const ContentBean& note, bool removed) override;
    void onCardFileDownloadProgress(const ContentBean& note, qint64 state) override;
    void hostRemoveNote(const ContentBean& note) override;
    /// After a batch archive change: notes back from the archive (`NOT_ARCHIVE`) are read and
    /// appended; otherwise the shown notes with those ids leave the list (they stay while a
    /// search text is typed).
    void updataContentListItemByIds(const QStringList& uniqueIds, std::optional<NoteArchiveStatus> status);

    /// Listens to the bus ("netRecover", "updateAppData", "offdataUpdataSuccess") and starts
    /// the first pull with the loading overlay.
    void onInit();

    // ---- voice playback ----
    /// Starts the note's audio, or pauses it when it plays; completes once the player was asked.
    QCoro::Task<> playVoice(ContentBean note, int index = 0);
    /// Follows the shared player, so that playback started elsewhere shows on the list's cards.
    void onAudioStateChanged(const editor::AudioPlayInfo& info);
    [[nodiscard]] const std::optional<ContentBean>& playingNote() const { return _playingNote; }
    /// The note's audio id: its first attachment's file id, else its unique id.
    [[nodiscard]] static QString audioIdOf(const ContentBean& note);
    /// Merges what the sync socket and the notification client publish.
    void listenTo(QObject* stream);
    /// A re-sent offline note was accepted: its card is reloaded from the store.
    void offDataUpdateSuccess(const QString& uniqueId);
    /// Stops listening and marks the controller closed: reloads are then ignored.
    void onClose();
    /// Set while a note is edited inline; reloads wait for it.
    void setGlobalEditing(bool on) { _globalEditing = on; }

Q_SIGNALS:
    void headerTitleChanged();
    /// The views bound to the controller rebuild (all of them when `ids` is empty).
    void updated(const QStringList& ids);
    void contentListChanged();
    void searchBoxTextChanged();
    void isOnlineSearchingChanged();
    void isSyncingChanged();
    void searchConditionChanged();
    /// Every announcement of the calendar day: set, cleared or announced again.
    void calendarDayAnnounced();
    /// The top-level or the note-type filter changed.
    void listFilterChanged();
    /// The folder filter was switched on or off, or its folder id changed.
    void folderFilterChanged(bool isFolderFilter);
    void selectFolderIdChanged(qint64 folderId);
    void tagFilterChanged();
    /// The left panel is to recount (`updateSubMenuCounts`).
    void subMenuCountsRequested(std::optional<TypeStats> typeStats);

private:
    /// Back to the first page of the pull, unless a pull is under way (it keeps its own).
    void resetPullState();
    struct FilterSnapshot {
        ElementEvent menu;
        std::optional<ElementEvent> subMenu;
        bool folderFilter;
        qint64 folderId;
        QString tag;
    };
    [[nodiscard]] FilterSnapshot filterSnapshot() const;
    /// Emits the change signals of what differs from `before`.
    void announceFilterChanges(const FilterSnapshot& before);
    void setOnlineSearching(bool on);
    /// The local page of the filters, highlighted for the search box; sets the total count.
    QList<ContentBean> queryLocalPage();
    /// The filter of the list's current page (the search box's text taken as the search).
    [[nodiscard]] db::NoteListFilter localPageFilter();
    /// A pull's reload of the list's first page: read with its total on the store's reader and
    /// listed when it comes, unless the list or the store changed here meanwhile (then read
    /// again on the UI thread). A search, and a controller without a reader, reads at once.
    void reloadFirstPageOffThread();
    /// Counts a search's total on the store's reader; the answer replaces the bounded total
    /// unless a newer load or a reset came first.
    void countTotalOffThread(db::NoteListSql statement);
    [[nodiscard]] SearchQuery onlineQuery() const;
    void scheduleLocalReload();
    void dismissOverlay();
    [[nodiscard]] bool online() const;
    bool isAddCurList(const ContentBean& note) const;
    void clearFolderTreeSelection();
    void cancelBatchSelect();
    void update(const QStringList& ids = {}) { Q_EMIT updated(ids); }
    /// Sets the play flag of the shown copies of the note with that audio id; rebuilds its card.
    void markPlaying(const ContentBean& note, bool playing);
    /// A note read again from the store keeps the card's playing mark while its audio plays.
    void keepPlayState(ContentBean& note) const;
    void keepPlayState(QList<ContentBean>& notes) const;
    void setPlayingSeconds(qint64 seconds);
    /// The notes with these unique ids read from the store as a page of this list reads them
    /// (highlighted for the search box, the playing mark kept), in the given order; those the
    /// store no longer lists are left out.
    [[nodiscard]] QList<ContentBean> readListedByIds(const QStringList& uniqueIds) const;
    /// Reads the page of notes just after the window back from the store; false when none.
    bool loadLater();
    /// Forgets the ids held beside the window (a new list).
    void clearReleased();
    /// Lists a page read from the store: after the listed notes, or in their place for a new list.
    void takeLocalPage(QList<ContentBean> page, bool newList);
    /// Drops the note from the ids held beside the window; true when it was one of them.
    bool forgetReleased(const QString& uniqueId);
    /// Whether the note is held by id beside the window.
    [[nodiscard]] bool isReleased(const QString& uniqueId) const;
    [[nodiscard]] static HeldNote heldOf(const ContentBean& note);
    /// Where the note goes among `held` by the list's order (pinned first, then newest first).
    [[nodiscard]] qsizetype heldPlace(const QList<HeldNote>& held, const ContentBean& note) const;
    /// Puts a note new to the list at its place: in the window, or among the ids after it; one
    /// whose place lies before the window brings the window back to the list's start first.
    void placeInList(const ContentBean& note);
    /// Whether the note being edited inline lies in `_contentList[from, to)`.
    [[nodiscard]] bool editsWithin(qsizetype from, qsizetype to) const;

    ContentControllerDeps _deps;
    QList<ContentBean> _contentList;  // the window of whole notes
    QList<HeldNote> _releasedBefore;  // the listed notes before the window, in list order
    QList<HeldNote> _releasedAfter;   // and after it
    bool _serverList = false;         // the list is the server search's: its notes may not be stored
    ElementEvent _selectMenu = ElementEvent::mainBtn;
    std::optional<ElementEvent> _selectSubMenu;
    QString _tagFilter;
    std::optional<FolderFilter> _selectFolder;
    qint64 _selectFolderId = 0;
    QString _searchBox;
    QString _searchText;
    bool _isNoTag = false;
    bool _isNoFolder = false;
    qint64 _conditionStartTime = 0;
    qint64 _conditionEndTime = 0;
    std::optional<QDate> _calendarDay;
    QList<TagList> _pageTagList;
    QString _headerTitle = QStringLiteral("最近记录");
    bool _canPull = true;
    bool _isPulling = false;
    int _pendingLocalReloads = 0;
    bool _isSyncing = false;
    bool _lastPullFull = false;  // the last pull of this controller stored a full page
    bool _pullStoreFailed = false;
    bool _pullAgain = false;  // the last page left notes changed here since it was sent
    int _pullPage = 1;
    int _localPage = 1;
    qint64 _totalCount = 0;
    quint64 _totalGeneration = 0;  // each load and reset: a total counted for an older one is dropped
    quint64 _tagGeneration = 0;    // each reload of the tags: counts read for an older one are dropped
    bool _tagReloadQueued = false;
    quint64 _listChanges = 0;  // each contentListChanged: a page read meanwhile is stale
    bool _isScrollLoadingMore = false;
    bool _closed = false;
    bool _globalEditing = false;
    QString _playingTime = QStringLiteral("00:00:00");
    bool _isSubscribed = false;
    std::optional<ContentBean> _playingNote;
    qint64 _playingSeconds = 0;
    QMetaObject::Connection _audioStates;
    QList<QMetaObject::Connection> _streams;
    QList<QPair<QString, quint64>> _busListeners;
    bool _isOnlineSearching = false;
    bool _onlineLoading = false;  // a server page of the search is on its way
    std::optional<TypeStats> _searchStats;
    std::unique_ptr<OnlineSearch> _onlineSearch;
    ContentFolderNotes _folderNotes{*this};
};

}  // namespace vorlen::notes
