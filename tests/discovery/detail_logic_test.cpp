// The book and theme detail controllers over the window's stores and the local service: the
// local and server loads of a book, the theme's notes by id, the composer's save into a theme
// and the host operations a card uses when the notes page is missing.
#include <QSignalSpy>

#include "discovery/book_detail_logic.h"
#include "discovery/note_picker_logic.h"
#include "discovery/theme_detail_logic.h"
#include "discovery_fixture.h"
#include "editor/media_hosts.h"
#include "foundation/event_names.h"
#include "local_service/routes/search_state.h"
#include "notes/content_controller.h"
#include "notes/search/search_helper.h"
#include "support/service_round_trip.h"

using namespace vorlen;
using discovery::BookDetailLogic;
using discovery::ThemeDetailLogic;

namespace {

// Builds the detail controllers over the fixture's stores. Tests call onInit() themselves, and the
// controllers live in the test body, so they are destroyed before the members they point to.
class DetailLogicTest : public test::DiscoveryTest {
protected:
    // By default the note is live, neither archived nor pinned. The created value fills both time
    // columns, so sorting by either one gives the same order.
    void addNote(const QString& uid, qint64 bookId, int status = 1, int archived = 0, int top = 0,
                 qint64 created = 0) {
        ASSERT_TRUE(
            db::DBManager::instance()
                .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, book_id, is_top, "
                         "is_archive, create_time, update_time, content, type) "
                         "VALUES (?, ?, 'u1', ?, ?, ?, ?, ?, ?, '[{\"insert\":\"x\\n\"}]', 1)",
                         {uid, uid, status, bookId, top, archived, created, created})
                .ok());
    }
    // The cover carries nothing but its id, and no notes page is wired in, which makes this the
    // controller for the cases without one.
    std::unique_ptr<BookDetailLogic> book(qint64 id) {
        BookCover cover;
        cover.bookId = id;
        discovery::BookDetailLogicDeps deps;
        deps.store = &db::DBManager::instance();
        deps.service = bookService.get();
        deps.detailPages = &detailPages;
        deps.list.listOrder = &order;
        return std::make_unique<BookDetailLogic>(cover, std::move(deps));
    }
    // The cover is taken by value, so later edits show in the controller's theme() and not in the
    // caller's variable. Messages to the user collect in toasts.
    std::unique_ptr<ThemeDetailLogic> theme(ThemeCover cover) {
        discovery::ThemeDetailLogicDeps deps;
        deps.manager = manager.get();
        deps.toast = [this](const QString& text) { toasts << text; };
        deps.list.listOrder = &order;
        return std::make_unique<ThemeDetailLogic>(std::move(cover), std::move(deps));
    }
    // A note without an id becomes an empty string, so a comparison still sees it.
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out << n.unique_id.value_or(QString());
        }
        return out;
    }
    // A bare note with neither book nor status; tests set those where the handler decides by them.
    static ContentBean noteWith(const QString& uid) {
        ContentBean n;
        n.unique_id = uid;
        n.id = uid;
        return n;
    }

    // The controllers hold a pointer to this order, which starts as newest first.
    ObservableValue<ListType> order{ListType::normalTimeDesc};
    notes::DetailPageSyncManager detailPages;
};

}  // namespace

TEST_F(DetailLogicTest, ABooksLocalNotesListPinnedFirstInTheHomeOrderLeavingBinnedAndArchivedOut) {
    // By time alone the order would be new (300), old (100), pinned (50); the pin lifts the oldest
    // to the front. The three notes to be left out are the newest, so one let through by mistake
    // would stand out.
    addNote("old", 5, 1, 0, 0, 100);
    addNote("new", 5, 1, 0, 0, 300);
    addNote("pinned", 5, 1, 0, 1, 50);
    addNote("binned", 5, 2, 0, 0, 400);
    addNote("archived", 5, 1, 1, 0, 500);
    addNote("other", 6, 1, 0, 0, 600);
    auto logic = book(5);
    logic->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return logic->noteList().size() == 3; }, 15000));
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"pinned", "new", "old"}));
    EXPECT_TRUE(service->requestsTo("/v1/book/5").empty()) << "stored notes: the server is not asked";
    EXPECT_FALSE(logic->isRefreshing());
}

TEST_F(DetailLogicTest, ABookWithoutStoredNotesAsksTheServerAndAFailedAnswerEmptiesTheList) {
    // Book id 0 keeps this note out of the local query for book 8, which therefore finds nothing
    // and turns to the server.
    addNote("n1", 0);
    // The answer links two ids, but "gone" has no row in the note table and so does not appear.
    service->state<local::BookServiceState>().links = QJsonArray{
        QJsonObject{{"book_id", 8}, {"block_id", "n1"}}, QJsonObject{{"book_id", 8}, {"block_id", "gone"}}};
    auto logic = book(8);
    logic->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return ids(logic->noteList()) == QStringList{"n1"}; }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/book/8").size(), 1u);

    local::Behaviour refused;
    refused.status = 500;
    // From here the book's address answers 500. The refresh asks again and clears the list instead
    // of keeping the notes from the earlier answer.
    service->setBehaviour("/v1/book/8", refused);
    logic->hostRefreshPage();
    ASSERT_TRUE(test::waitUntil([&] { return service->requestsTo("/v1/book/8").size() == 2; }, 15000));
    // The request is counted before its answer has been handled, so the empty list and the end of
    // refreshing need a wait of their own.
    ASSERT_TRUE(
        test::waitUntil([&] { return logic->noteList().isEmpty() && !logic->isRefreshing(); }, 15000));
}

TEST_F(DetailLogicTest, AnAnnouncedNoteOfTheBookIsInsertedReplacedOrRemovedAndAnotherBooksIsIgnored) {
    addNote("a", 4);
    auto logic = book(4);
    logic->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return logic->noteList().size() == 1; }, 15000));
    // This note is not in the table: the page lists it from the announced JSON. The handler runs
    // within emitEvent, so the checks follow without a wait.
    ContentBean fresh = noteWith("b");
    fresh.bookId = 4;
    fresh.status = 1;
    emitEvent(bus::relatePageUpdate, fresh.toJson());
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"b", "a"}));
    ContentBean elsewhere = noteWith("c");
    // Book 99 is not the open one, so the announcement neither adds the note nor disturbs the two
    // listed.
    elsewhere.bookId = 99;
    emitEvent(bus::relatePageUpdate, elsewhere.toJson());
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"b", "a"}));
    ContentBean binned = fresh;
    // The note still belongs to book 4; status 2, the bin, is enough to take it off the page.
    binned.status = 2;
    emitEvent(bus::relatePageUpdate, binned.toJson());
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"a"}));
    logic->onClose();
    emitEvent(bus::relatePageUpdate, fresh.toJson());
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"a"})) << "a closed page listens no more";
}

TEST_F(DetailLogicTest, HostOperationsWithoutTheNotesPageDoNothingAndAnUnlistedNotesProgressChangesNothing) {
    addNote("a", 3);
    auto logic = book(3);
    logic->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return logic->noteList().size() == 1; }, 15000));
    // The spies start after the first load so that its signal is not counted. One reports a change
    // of the whole list, the other a single note by its id.
    QSignalSpy whole(logic.get(), &discovery::DetailListHost::notesChanged);
    QSignalSpy one(logic.get(), &discovery::DetailListHost::noteChanged);
    // No notes page registered: the voice and main-list hand-overs are no-ops.
    logic->onCardPlayVoice(logic->noteList().first(), 0);
    // The flag says whether the note was removed (true) or changed (false); both must cope with an
    // absent notes page.
    logic->syncNoteChangeToMainPage(logic->noteList().first(), true);
    logic->syncNoteChangeToMainPage(logic->noteList().first(), false);
    logic->onCardFileDownloadProgress(noteWith("unlisted"), 1);
    EXPECT_EQ(whole.count(), 0);
    EXPECT_EQ(one.count(), 0);
    // For a listed note the value is written to the note itself and one signal names it, so a
    // single card is redrawn and the whole-list signal stays silent.
    logic->onCardFileDownloadProgress(noteWith("a"), -1);
    EXPECT_EQ(logic->noteList().first().isDownloadSuccess, -1);
    ASSERT_EQ(one.count(), 1);
    EXPECT_EQ(one.first().first().toString(), "a");
    // An update of an unlisted note still rebuilds the page.
    logic->hostUpdateContentListItem(noteWith("unlisted"));
    EXPECT_EQ(whole.count(), 1);
    EXPECT_TRUE(logic->cardTagList().isEmpty());
}

namespace {

/// The window's audio output (the system's): keeps what it was told to play.
class RecordingPlayer final : public editor::AudioPlayback {
public:
    // An id that was never played has no record and gives nullopt.
    std::optional<editor::AudioPlayInfo> audioInfo(const QString& id) const override {
        return records.contains(id) ? std::optional(records.value(id)) : std::nullopt;
    }
    // Keeps id and address as one string for comparing and marks the record as playing. Since
    // pause() is empty, that state stays.
    void playWithMeta(const QString& id, const QString&, const Media&, const QString& address) override {
        played.append(id + "|" + address);
        records.insert(id, editor::AudioPlayInfo{id, editor::AudioPlayState::playing, 0, 0});
    }
    void pause() override {}
    QHash<QString, editor::AudioPlayInfo> records;
    QStringList played;
};

}  // namespace

// With the notes page's controller present, a detail page's card plays through it (one player for
// the window) and a removal handed over takes the note off the notes page's list.
TEST_F(DetailLogicTest, AHostedCardPlaysThroughTheNotesPageAndARemovalLeavesItsList) {
    addNote("v", 3, 1, 0, 0, 100);
    addNote("plain", 3, 1, 0, 0, 50);
    // Turns "v" into a voice note with one attachment. Its path is relative and has to be signed
    // before it can be played.
    ASSERT_TRUE(db::DBManager::instance()
                    .execute("UPDATE TABLE_NOTE_LIST SET type = '3', attachment = ? WHERE unique_id = 'v'",
                             {R"([{"file_id":"f1","path":"voice/f1.mp3","file_duration":65}])"})
                    .ok());
    RecordingPlayer player;
    notes::ContentControllerDeps mainDeps;
    mainDeps.api = &DioManager::getInstance();
    // Offline, the notes page fills its list from the local table, where both notes were just put.
    mainDeps.online = [] { return false; };
    mainDeps.audio = &player;
    // The path is a by-value parameter and the lambda captures nothing, so the coroutine depends
    // on no object that could go away while it is suspended. Signing puts the host in front of the
    // path.
    mainDeps.signUrl = [](QString path) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("https://oss.example/") + path;
    };
    mainDeps.reloadDelayMs = 0;
    // Declared before the detail controller and so destroyed after it, because that controller
    // reaches it through the mainPage callback.
    notes::ContentController main(mainDeps);
    // The notes page must have loaded "v" before the hand-over, or the removal below would prove
    // nothing.
    main.getPagedNoteData();
    ASSERT_TRUE(test::waitUntil([&] { return ids(main.contentList()).contains("v"); }, 15000));

    BookCover cover;
    cover.bookId = 3;
    discovery::BookDetailLogicDeps deps;
    deps.store = &db::DBManager::instance();
    deps.service = bookService.get();
    deps.detailPages = &detailPages;
    deps.list.listOrder = &order;
    deps.list.mainPage = [&main] { return &main; };
    BookDetailLogic logic(cover, std::move(deps));
    logic.onInit();
    ASSERT_TRUE(test::waitUntil([&] { return logic.noteList().size() == 2; }, 15000));
    const auto listed = std::find_if(logic.noteList().cbegin(), logic.noteList().cend(),
                                     [](const ContentBean& n) { return n.unique_id == "v"; });
    ASSERT_NE(listed, logic.noteList().cend());
    // A copy, because the iterator points into the controller's list and would not survive a
    // rebuild of it.
    const ContentBean voiceNote = *listed;

    logic.onCardPlayVoice(voiceNote, 0);
    // The address is signed asynchronously, so playback starts some time after the call has
    // returned.
    ASSERT_TRUE(test::waitUntil([&] { return !player.played.isEmpty(); }, 15000));
    EXPECT_EQ(player.played, QStringList{"f1|https://oss.example/voice/f1.mp3"});

    // Taking the note off the notes page happens within the call; "plain" shows that the rest of
    // that list stays.
    logic.syncNoteChangeToMainPage(voiceNote, true);
    EXPECT_FALSE(ids(main.contentList()).contains("v"));
    EXPECT_TRUE(ids(main.contentList()).contains("plain"));
}

TEST_F(DetailLogicTest, AThemesNotesAreReadByIdAndTheStoreStreamReloadsButIgnoresItsOwnDeletion) {
    addNote("t1", 0, 1, 0, 0, 100);
    addNote("t2", 0, 2, 0, 0, 200);
    addNote("t3", 0, 1, 1, 0, 300);
    addNote("t4", 0, 1, 0, 0, 400);
    // Of the five ids, t2 is binned, t3 archived and "never" has no row. That leaves t4 (400)
    // before t1 (100), while the theme still keeps all five ids.
    ThemeCover cover = newTheme("th", {"t1", "t2", "t3", "t4", "never"});
    auto logic = theme(cover);
    logic->onInit();
    ASSERT_TRUE(test::waitUntil([&] { return logic->noteList().size() == 2; }, 15000));
    EXPECT_EQ(ids(logic->noteList()), (QStringList{"t4", "t1"}));
    EXPECT_EQ(logic->themeNoteIds().size(), 5);

    QSignalSpy reloads(logic.get(), &discovery::DetailListHost::notesChanged);
    QSignalSpy renamed(logic.get(), &ThemeDetailLogic::themeChanged);
    ThemeCover deleted = cover;
    // Status 0 marks the theme as deleted. The signal is emitted directly and handled at once, so
    // the counts can be read without waiting.
    deleted.status = 0;
    Q_EMIT manager->themeChanged(deleted);
    EXPECT_EQ(reloads.count(), 0) << "its own deletion changes nothing";
    Q_EMIT manager->themeChanged(newTheme("another"));
    EXPECT_EQ(reloads.count(), 1) << "another theme's change reloads";
    ThemeCover edited = cover;
    // An edit of the shown theme replaces the copy held by the controller, so the page picks up
    // the new name.
    edited.themeName = QStringLiteral("改名");
    Q_EMIT manager->themeChanged(edited);
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(logic->theme().themeName, QStringLiteral("改名"));

    // Scrolling: past 10 from the newest end the remark folds, within it it opens.
    QSignalSpy top(logic.get(), &ThemeDetailLogic::isAtTopChanged);
    // Exactly 10 still counts as the top, so nothing is signalled. Then 11 leaves it and 3 returns
    // to it, which makes the two signals counted below.
    logic->setScrollOffset(10);
    EXPECT_EQ(top.count(), 0);
    logic->setScrollOffset(11);
    EXPECT_FALSE(logic->isAtTop());
    logic->setScrollOffset(3);
    EXPECT_TRUE(logic->isAtTop());
    EXPECT_EQ(top.count(), 2);
}

TEST_F(DetailLogicTest, ANeverSentThemeTakesTheCreatePathAndARefusalOf400023IsShown) {
    addNote("c1", 0);
    online = false;  // stored, never sent
    auto created = manager->createTheme(newTheme("fresh"));
    ASSERT_TRUE(test::runTask(std::move(created)).has_value());
    // Back online before saving, so the request can go out while the stored theme still counts as
    // unknown to the server.
    online = true;
    std::optional<ThemeCover> pending = stored("fresh");
    ASSERT_TRUE(pending);
    ASSERT_TRUE(discovery::ThemeManager::isNotOnServer(*pending));
    auto logic = theme(*pending);
    logic->onInit();
    // The save adds the note's id to the theme and sends the whole theme to the create address,
    // since there is nothing on the server to edit yet.
    test::runTask(logic->saveNoteWithTheme(noteWith("c1")));
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme/create") >= 1; }, 15000));
    EXPECT_EQ(logic->theme().blocks, QStringList{"c1"});
    EXPECT_EQ(logic->theme().noteCount, 1);
    // The second call for the same note only reloads.
    const int creates = sent("/v1/theme/create");
    const int edits = sent("/v1/theme/edit");
    test::runTask(logic->saveNoteWithTheme(noteWith("c1")));
    EXPECT_EQ(logic->theme().blocks, QStringList{"c1"});
    EXPECT_EQ(sent("/v1/theme/create"), creates);
    EXPECT_EQ(sent("/v1/theme/edit"), edits);

    // Sent before: an edit; the server's 400023 shows its message.
    auto& state = service->state<local::ThemeServiceState>();
    // The refusal is a code of the service, and the text to be shown comes from the server's
    // message.
    state.editCodes = {400023};
    state.editMessage = QStringLiteral("主题笔记数量已达上限");
    // Read from the store again, the theme now counts as sent, so the same save takes the edit
    // path.
    auto sentTheme = theme(*stored("fresh"));
    sentTheme->onInit();
    addNote("c2", 0);
    toasts.clear();
    test::runTask(sentTheme->saveNoteWithTheme(noteWith("c2")));
    // Compared with the earlier count, so edits sent before this step cannot satisfy it. The
    // message is awaited separately because it follows the answer.
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme/edit") > edits; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return toasts.contains(QStringLiteral("主题笔记数量已达上限")); }, 15000));
}

TEST_F(DetailLogicTest, ImportedIdsDedupeAndTheCountIsTheDistinctIds) {
    ThemeCover cover = newTheme("imp", {"a", "b"});
    auto created = manager->createTheme(cover);
    ASSERT_TRUE(test::runTask(std::move(created)).has_value());
    // The controller starts from the stored theme, so createTheme has to finish first.
    auto logic = theme(*stored("imp"));
    logic->onInit();
    toasts.clear();
    // Here b is already in the theme and c comes twice. New ids are appended in order, giving a,
    // b, c, d and a count of 4 instead of 2 + 4. No note rows exist, so the count rests on the ids
    // alone.
    test::runTask(logic->themeImportNote({"b", "c", "c", "d"}));
    EXPECT_EQ(logic->theme().blocks, (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(logic->theme().noteCount, 4);
    EXPECT_TRUE(toasts.contains(ThemeDetailLogic::kImported));
}

namespace {

/// The picker over the real search client against the local service.
class NotePickerTest : public test::DiscoveryTest {
protected:
    // The base runs first because it provides the service filled here. Notes p0 to p9 contain
    // "apple" and p10 to p29 "pear"; with 30 in all, an unfiltered first page of 20 is full.
    void SetUp() override {
        test::DiscoveryTest::SetUp();
        QJsonArray hits;
        for (int i = 0; i < 30; ++i) {
            const QString word = i < 10 ? QStringLiteral("apple") : QStringLiteral("pear");
            hits.append(QJsonObject{{"unique_id", QStringLiteral("p%1").arg(i)},
                                    {"type", 1},
                                    {"status", 1},
                                    {"create_time", 1714500000 - i},
                                    {"content", QJsonArray{QJsonObject{{"insert", word + "\n"}}}}});
        }
        service->state<local::SearchState>().notes = hits;
        search = std::make_unique<notes::SearchHelper>(notes::SearchHelperDeps{&DioManager::getInstance()});
    }
    std::unique_ptr<discovery::NotePickerLogic> picker(QStringList linked = {}) {
        discovery::NotePickerDeps deps;
        // The lambda copies this plain pointer and so does not depend on the fixture's this. The
        // helper itself must outlive the picker.
        notes::SearchHelper* helper = search.get();
        deps.search = [helper](QString keyword, int page, int size) -> QCoro::Task<QList<ContentBean>> {
            notes::SearchQuery q;
            q.query = keyword;
            q.page = page;
            q.size = size;
            // The query and the task are locals of the coroutine, so both stay alive in its frame
            // until the answer is there.
            auto asking = helper->getSearchResult(q);
            co_return co_await asking;
        };
        return std::make_unique<discovery::NotePickerLogic>(std::move(linked), std::move(deps));
    }
    std::unique_ptr<notes::SearchHelper> search;
};

}  // namespace

TEST_F(NotePickerTest, TwoQuickChangesSearchOnceForTheSecondTrimmedText) {
    auto logic = picker();
    logic->start();
    ASSERT_TRUE(test::waitUntil([&] { return logic->notes().size() == 20 && !logic->loading(); }, 15000));
    service->clearRequests();
    // The second call comes before the first has sent anything, so "pe", which would match the
    // pear notes, never reaches the service.
    logic->search(QStringLiteral("pe"));
    logic->search(QStringLiteral(" apple "));
    ASSERT_TRUE(test::waitUntil([&] { return logic->notes().size() == 10 && !logic->loading(); }, 15000));
    const auto asked = service->requestsTo("/v1/search");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().queryValue("query"), "apple");
    EXPECT_EQ(logic->keyword(), "apple");
    // Ten hits do not fill a page of 20, so there is no next page to offer.
    EXPECT_FALSE(logic->hasMore());
}

TEST_F(NotePickerTest, TypingWhileAPageLoadsDropsThatPageAndReloadsTheFirstWithTheNewText) {
    local::Behaviour slow;
    slow.delayMs = 600;
    // Only the first search is slowed, which keeps it loading while the text changes.
    slow.times = 1;
    service->setBehaviour("/v1/search", slow);
    auto logic = picker({QStringLiteral("p0")});
    logic->start();
    ASSERT_TRUE(logic->loading());
    logic->search(QStringLiteral("apple"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return service->requestsTo("/v1/search").size() == 2 && !logic->loading(); }, 15000));
    // Had the slow page been kept, its 20 unfiltered notes would be in the list.
    EXPECT_EQ(logic->notes().size(), 10) << "only the second text's notes";
    EXPECT_EQ(service->requestsTo("/v1/search").back().queryValue("query"), "apple");
    // The linked note cannot be unticked; ticking twice leaves nothing new.
    logic->toggle(logic->notes().first());
    EXPECT_TRUE(logic->isSelected("p0"));
    logic->toggle(logic->notes().at(2));
    logic->toggle(logic->notes().at(2));
    EXPECT_TRUE(logic->newIds().isEmpty());
}

TEST_F(NotePickerTest, DroppingThePickerWhileItLoadsRaisesNothing) {
    local::Behaviour slow;
    slow.delayMs = 300;
    service->setBehaviour("/v1/search", slow);
    auto logic = picker();
    logic->start();
    // The picker goes while its search is still waiting for the delayed answer, so whatever
    // resumes later must not touch it.
    logic.reset();
    // Makes sure the search really reached the service; without a request there would be no late
    // answer to test.
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/search").empty(); }, 15000));
    // The answer arrives after the picker has gone.
    EXPECT_TRUE(test::settleWithService(*service));
}
