// The theme store against the local service: local first, one request per send, the fallbacks
// between create and edit, the catch-up pass, the pull rules and the notification.
#include <QJsonDocument>

#include "db/db_block_manager.h"
#include "discovery/theme_with_note_dialog_logic.h"
#include "discovery_fixture.h"
#include "foundation/http/time_util.h"
#include "foundation/sp_storage.h"
#include "local_service/routes/notify_socket_state.h"
#include "local_service/routes/server_state.h"
#include "sync/centrifuge_manager.h"

using namespace vorlen;
using discovery::ThemeManager;
using test::DiscoveryTest;

namespace {

// Drives the theme manager through whole operations: a test scripts the service's state, runs a
// manager coroutine to its end with runTask, then compares the stored row, its link rows and the
// requests the service received. Changes made through the returned reference act on the live
// service. In the rows, syncState 1 is pending, 2 is accepted by the server and 3 is a send that
// ended in a refusal. Work that goes on after the awaited call is polled with waitUntil before its
// effects are checked. The tag query and the note's dialog are tested over the same database.
local::ThemeServiceState& serverThemes(local::LocalService& s) {
    return s.state<local::ThemeServiceState>();
}

// The service's own shape of a theme, with the notes under "blocks", where the body the client
// sends names them "block_unique_ids". A status of 0 marks a deletion when it arrives in a pull.
QJsonObject serverTheme(const QString& id, const QJsonArray& blocks = {}, int status = 1) {
    return QJsonObject{{"unique_id", id}, {"name", "服务器" + id}, {"blocks", blocks}, {"status", status}};
}

}  // namespace

TEST(ThemeSyncBody, CarriesTagsOnlyWhenThereAreAndAlwaysANoteList) {
    ThemeCover bare;
    bare.uniqueId = QStringLiteral("t1");
    bare.themeName = QStringLiteral("读书");
    const QJsonObject body = bare.toSyncJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The match is
    // exact: a local column such as sync_state leaking into the body would fail here.
    EXPECT_EQ(body.keys(),
              (QStringList{"block_unique_ids", "cover", "name", "remarks", "symbol", "unique_id"}));
    // toArray() gives an empty array for a missing key as well, so it is the key list above that
    // proves the note list is sent.
    EXPECT_EQ(body.value("block_unique_ids").toArray(), QJsonArray());
    EXPECT_EQ(body.value("name").toString(), "读书");

    ThemeCover full = bare;
    full.themeTags = QStringList{"a", "b"};
    full.blocks = QStringList{"n1"};
    EXPECT_EQ(full.toSyncJson().value("tag_names").toArray(), (QJsonArray{"a", "b"}));
    EXPECT_EQ(full.toSyncJson().value("block_unique_ids").toArray(), QJsonArray{"n1"});
    full.themeTags = QStringList{};
    EXPECT_FALSE(full.toSyncJson().contains("tag_names")) << "an empty tag list is no tag list";
}

TEST_F(DiscoveryTest, AFirstPullStoresTheGoodThemesOfAnAnswerWithAMalformedOne) {
    serverThemes(*service).put(serverTheme("good", {"n1", "n2"}), QDateTime::currentDateTime());
    // One item is an object with a number for its name, the other is no object at all. Neither may
    // cost the good theme its place.
    serverThemes(*service).extraItems =
        QJsonArray{QJsonObject{{"unique_id", "bad"}, {"name", 5}}, "not a map"};
    const QList<ThemeCover> pulled = test::runTask(manager->fetchThemeList(0));

    ASSERT_EQ(pulled.size(), 1);
    // An argument of 0 becomes is_pull=true without updated_at. The second fetch below passes a
    // stored time and becomes is_pull=false with that time as updated_at.
    const auto request = service->requestsTo("/v1/theme").back();
    EXPECT_EQ(request.queryValue("is_pull"), "true");
    EXPECT_FALSE(request.query.hasQueryItem("updated_at")) << "no pull time stored yet";
    const std::optional<ThemeCover> good = stored("good");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->blocks, (QStringList{"n1", "n2"}));
    EXPECT_EQ(linkCount("good"), 2);
    EXPECT_FALSE(stored("bad"));
    // Malformed items do not hold the pull time back, so the next fetch can ask for changes alone.
    EXPECT_GT(manager->pullTime(), 0);

    test::runTask(manager->fetchThemeList(manager->pullTime()));
    const auto second = service->requestsTo("/v1/theme").back();
    // pullTime() is read again after the fetch, so this also requires the second answer to have
    // left the stored time unchanged.
    EXPECT_EQ(second.queryValue("updated_at"), QString::number(manager->pullTime()));
    EXPECT_EQ(second.queryValue("is_pull"), "false");
}

TEST_F(DiscoveryTest, OfflineCreateIsStoredAndAnnouncedThenSentOnceByTheNextInitialize) {
    online = false;
    QSignalSpy changes(manager.get(), &ThemeManager::themeChanged);
    const std::optional<ThemeCover> made = test::runTask(manager->createTheme(newTheme("t1", {"n1"})));

    ASSERT_TRUE(made);
    EXPECT_EQ(made->operationType, ThemeOperationType::create);
    EXPECT_EQ(stored("t1")->syncState, 1);
    EXPECT_EQ(linkCount("t1"), 1);
    EXPECT_GE(changes.count(), 1);
    // The signal's argument is an optional theme: filled when one theme changed, empty when the
    // whole list should be reloaded.
    EXPECT_EQ(changes.first().first().value<std::optional<ThemeCover>>()->uniqueId, "t1");
    EXPECT_EQ(sent("/v1/theme/create"), 0);

    online = true;
    test::runTask(manager->initialize());
    // The send may still be running when initialize() returns, so the row is polled until it reads
    // 2, and the requests are counted after that.
    ASSERT_TRUE(test::waitUntil([&] { return stored("t1")->syncState == 2; }, 15000));
    EXPECT_EQ(sent("/v1/theme/create"), 1);
    EXPECT_EQ(stored("t1")->operationType, ThemeOperationType::initial);
    EXPECT_TRUE(serverThemes(*service).themes.contains("t1"));
}

TEST_F(DiscoveryTest, CreateAndEditFallBackToEachOtherOnlyOnce) {
    // The counts cover the whole chain. For c400022: the create is answered 400022, one edit
    // follows, its 400021 ends the chain, and the row stays at 3. For e400021: the edit is
    // refused, one create follows and succeeds, and the row ends at 2.
    struct Case {
        const char* id;
        QList<int> createCodes;
        QList<int> editCodes;
        bool startAsEdit;
        int creates;
        int edits;
        qint64 endState;
    };
    const Case cases[] = {
        // A create the server already knows becomes one edit; that edit's "unknown" ends it.
        {"c400022", {400022}, {400021}, false, 1, 1, 3},
        // An edit the server does not know is stored as a create and sent once.
        {"e400021", {}, {}, true, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        service->clearRequests();
        // Replaces the whole state, so it has to come before the codes are set. It also empties
        // the service's themes, which is why the second case needs no scripted code: its edit
        // meets an unknown theme by itself.
        serverThemes(*service) = {};
        serverThemes(*service).createCodes = c.createCodes;
        serverThemes(*service).editCodes = c.editCodes;
        const QString id = QString::fromLatin1(c.id);
        QList<int> codes;
        ThemeCover theme = newTheme(id);
        if (c.startAsEdit) {
            // A theme this device pulled (state 0), gone from the server.
            theme.syncState = 0;
            // Inserted through the helper, since createTheme would send the theme and make it
            // known to the service.
            ASSERT_TRUE(themes->insert(theme.toJson()));
            test::runTask(manager->editTheme(theme, [&codes](int code, const QString&) { codes << code; }));
        } else {
            test::runTask(manager->createTheme(theme, [&codes](int code, const QString&) { codes << code; }));
        }
        // Waits for the requests first and the row second: a request is counted on arrival, before
        // its answer has been written to the row. The sum says nothing of the split, so both
        // counts are checked afterwards.
        ASSERT_TRUE(test::waitUntil(
            [&] { return sent("/v1/theme/create") + sent("/v1/theme/edit") == c.creates + c.edits; }, 15000));
        ASSERT_TRUE(test::waitUntil([&] { return stored(id)->syncState == c.endState; }, 15000));
        EXPECT_EQ(sent("/v1/theme/create"), c.creates);
        EXPECT_EQ(sent("/v1/theme/edit"), c.edits);
        if (c.startAsEdit) {
            EXPECT_EQ(stored(id)->operationType, ThemeOperationType::initial);
            EXPECT_TRUE(codes.isEmpty());
        } else {
            // The 400022 that led to the edit is absent here; a refusal that still has a fallback
            // does not reach the caller.
            EXPECT_EQ(codes, QList<int>{400021}) << "the second refusal is reported";
        }
    }
}

TEST_F(DiscoveryTest, DeletesGoLocallyFirstAndTheCatchUpSendsTheRest) {
    // Never sent: gone at once, nothing sent.
    online = false;
    test::runTask(manager->createTheme(newTheme("local", {"n1"})));
    EXPECT_TRUE(test::runTask(manager->deleteTheme(*stored("local"))));
    EXPECT_FALSE(stored("local"));
    EXPECT_EQ(linkCount("local"), 0);
    EXPECT_EQ(sent("/v1/theme/delete/local"), 0);

    // Synced, deleted while the server cannot be reached: soft-deleted and pending.
    online = true;
    test::runTask(manager->createTheme(newTheme("synced", {"n1", "n2"})));
    ASSERT_EQ(stored("synced")->syncState, 2);
    // The 502 is used up by one request, so the later catch-up pass meets a working server on the
    // same path.
    service->setBehaviour("/v1/theme/delete/synced", local::Behaviour{.status = 502, .times = 1});
    // True although the server failed: the result speaks for the local deletion, and the server's
    // part is left pending.
    EXPECT_TRUE(test::runTask(manager->deleteTheme(*stored("synced"))));
    const std::optional<QJsonObject> soft = themes->getByThemeId("synced");
    ASSERT_TRUE(soft);
    // The pending deletion as stored: status 0 hides the theme from the list, operation type 3
    // says what to send, and sync state 1 makes the catch-up pass pick it up.
    EXPECT_EQ(soft->value("status").toInt(), 0);
    EXPECT_EQ(soft->value("operation_type").toInt(), 3);
    EXPECT_EQ(soft->value("sync_state").toInt(), 1);
    EXPECT_TRUE(manager->getAllThemeList(db::ThemeSortType::updatedAtDesc).isEmpty());

    // Returns how many themes were sent. The row and its links go once the server has accepted the
    // deletion; until then the row is the record of what is still owed.
    EXPECT_EQ(test::runTask(manager->syncAllPendingThemes()), 1);
    EXPECT_FALSE(themes->getByThemeId("synced"));
    EXPECT_EQ(linkCount("synced"), 0);
    EXPECT_FALSE(serverThemes(*service).themes.contains("synced"));
}

TEST_F(DiscoveryTest, PullsNeverGoBackwardsAndAnEmptyAnswerKeepsThePullTime) {
    // An hour back leaves room for later stamps that are still in the past.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    serverThemes(*service).put(serverTheme("a", {"n1"}), base);
    serverThemes(*service).put(serverTheme("gone", {"n2"}), base);
    test::runTask(manager->fetchThemeList(0));
    const qint64 firstPull = manager->pullTime();
    ASSERT_TRUE(stored("a"));
    ASSERT_EQ(linkCount("gone"), 1);

    // A newer local edit is not overwritten by an older server copy; status 0 removes.
    ThemeCover edited = *stored("a");
    edited.themeName = QStringLiteral("本机改名");
    // The local row is stamped base + 600 s and the server's copy of "a" base + 60 s, so the local
    // name wins. "gone" still has its pulled copy, so the deletion at base + 60 s is applied.
    edited.updatedAt = base.addSecs(600).toString(Qt::ISODate);
    ASSERT_TRUE(themes->updateByThemeId("a", edited.toJson()));
    serverThemes(*service).extraItems =
        QJsonArray{QJsonObject{{"unique_id", "a"},
                               {"name", "旧名"},
                               {"status", 1},
                               {"updated_at", base.addSecs(60).toString(Qt::ISODate)}},
                   QJsonObject{{"unique_id", "gone"},
                               {"name", "x"},
                               {"status", 0},
                               {"updated_at", base.addSecs(60).toString(Qt::ISODate)}}};
    test::runTask(manager->fetchThemeList(firstPull));
    EXPECT_EQ(stored("a")->themeName, "本机改名");
    EXPECT_FALSE(themes->getByThemeId("gone"));
    EXPECT_EQ(linkCount("gone"), 0);

    // Nothing new: a reload is announced, the pull time stays.
    serverThemes(*service).extraItems = {};
    serverThemes(*service).themes.clear();
    // A planted value that a clock reading would not match, so a rewrite by the empty answer would
    // show. It is stored under the user's id, where the manager looks it up.
    sp_storage::put(AppStorageUtil::store(), SPStorage::recordThemePullTime, 1234, userId);
    // Created after the earlier pulls, so the count of 1 below belongs to this fetch alone.
    QSignalSpy changes(manager.get(), &ThemeManager::themeChanged);
    test::runTask(manager->fetchThemeList(1234));
    EXPECT_EQ(manager->pullTime(), 1234);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.first().first().value<std::optional<ThemeCover>>());
}

TEST_F(DiscoveryTest, ADeletePublicationRemovesTheThemeThenPulls) {
    serverThemes(*service).put(serverTheme("t1", {"n1"}), QDateTime::currentDateTime());
    serverThemes(*service).put(serverTheme("t2"), QDateTime::currentDateTime());
    test::runTask(manager->fetchThemeList(0));
    ASSERT_TRUE(stored("t1"));
    CentrifugeManager notices;
    // There is no real sign-in behind this object, so the test answers for it.
    notices.setSignedIn([] { return true; });
    manager->listenToNotices(notices);
    // Taken just before the deletion, so the pull that set up the themes is not counted.
    const int pullsBefore = sent("/v1/theme");

    serverThemes(*service).deleteElsewhere(*service, "t1");
    const auto& history = service->state<local::NotifySocketState>().history;
    const QString channel = service->state<local::NotifySocketState>().notifyChannel;
    ASSERT_FALSE(history.value(channel).publications.empty());
    // No socket is opened: the message the service recorded for its channel is handed over
    // directly. The assertion above keeps back() from being called on an empty list.
    notices.handleMessage(history.value(channel).publications.back().second);

    // Checked without waiting, because the removal happens inside handleMessage. The pull that
    // follows runs on its own, so that one is polled.
    EXPECT_FALSE(themes->getByThemeId("t1"));
    EXPECT_EQ(linkCount("t1"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return sent("/v1/theme") == pullsBefore + 1; }, 15000));
    EXPECT_TRUE(stored("t2"));
}

TEST_F(DiscoveryTest, AnEditAfterALinkChangeReachesTheServerWhenTheDeviceClockRunsAhead) {
    // Sets a clock shared by the whole process, which is why the end of the test takes it out
    // again.
    ThemeManager::installServerClock();
    // The service's Date is 2 s behind this device's clock.
    service->state<local::ServerState>().dateSkewMs = -2000;
    test::runTask(manager->createTheme(newTheme("t1")));
    ASSERT_EQ(stored("t1")->syncState, 2);
    // A positive offset means the device is ahead. HTTP dates carry whole seconds, so the measured
    // value need not be exactly 2000; 1000 is enough to show that the skew was noticed.
    ASSERT_GE(TimeUtil::instance().offsetMs(), 1000);

    ThemeCover theme = *stored("t1");
    theme.blocks = QStringList{"n1", "n2"};
    const std::optional<ThemeCover> edited = test::runTask(manager->editTheme(theme));
    ASSERT_TRUE(edited);
    // Changing the notes also writes link rows. Were those stamped 12:00:02 by the device clock
    // and the edit 12:00:00 by the server's, the edit would look outdated and no request would go
    // out.
    EXPECT_EQ(sent("/v1/theme/edit"), 1) << "the edit was judged older than its own link change";
    EXPECT_EQ(stored("t1")->syncState, 2);
    EXPECT_EQ(serverThemes(*service).themes.value("t1").value("blocks").toArray().size(), 2);
    // Both the helper's clock and TimeUtil outlive the fixture, so a skew left here would shift
    // the stamps of later tests.
    db::ThemeHelper::setCorrectedClock({});
    TimeUtil::instance().reset();
}

TEST_F(DiscoveryTest, TagWithNoteFindsTheNotesTheTagFilterFindsInItsOrder) {
    auto& store = db::DBManager::instance();
    // created is an offset in seconds, so a larger number is a newer note. The extra columns are
    // set last and replace the defaults, which describe a live, unarchived note of u1.
    const auto add = [&](const QString& id, qint64 created, db::RowMap extra = {}) {
        db::RowMap row{{"id", id},       {"unique_id", id},
                       {"userId", "u1"}, {"status", 1},
                       {"type", "1"},    {"create_time", QString::number(1700000000 + created)},
                       {"is_archive", 0}};
        for (const auto& [k, v] : extra.entries()) {
            row.set(k, v);
        }
        ASSERT_TRUE(store.insertNote("TABLE_NOTE_LIST", row).ok()) << id.toStdString();
    };
    // One row per tag, tied to its note by unique_id, so a note with two tags has two rows.
    const auto tag = [&](const QString& id, const QString& name, const QString& user = "u1") {
        store.insert("TABLE_BLOCK_TAG", db::RowMap{{"unique_id", id}, {"name", name}, {"userId", user}});
    };
    add("plain", 100);
    tag("plain", "读书");
    // The oldest note, yet expected first wherever it matches: is_top outranks the time.
    add("pinned", 50, db::RowMap{{"is_top", 1}});
    tag("pinned", "电影");
    add("both", 120);
    tag("both", "读书");
    tag("both", "电影");
    add("byRecord", 110);
    // A note with a parent_id is a record of that parent. Its tag finds the parent, not the
    // record, and the parent keeps its own place: byRecord sorts at 110, not at the record's 300.
    add("byRecord.r", 300, db::RowMap{{"parent_id", "byRecord"}});
    tag("byRecord.r", "读书");
    // Reached three times: through two records and by its own tag.
    add("twice", 115);
    add("twice.r1", 303, db::RowMap{{"parent_id", "twice"}});
    add("twice.r2", 304, db::RowMap{{"parent_id", "twice"}});
    tag("twice.r1", "读书");
    tag("twice.r2", "读书");
    tag("twice", "电影");
    add("byBinnedRecord", 130);
    // The parent is live but the tagged record has status -1, so its tag does not count.
    add("byBinnedRecord.r", 301, db::RowMap{{"parent_id", "byBinnedRecord"}, {"status", -1}});
    tag("byBinnedRecord.r", "读书");
    add("binned", 140, db::RowMap{{"status", -1}});
    tag("binned", "读书");
    // The reverse case: the record is live and tagged, but its parent has status -1, so neither is
    // found.
    add("binned.r", 302, db::RowMap{{"parent_id", "binned"}});
    tag("binned.r", "读书");
    add("vault", 150, db::RowMap{{"is_vault", 1}});
    tag("vault", "读书");
    add("otherUser", 160, db::RowMap{{"userId", "u2"}});
    tag("otherUser", "读书", "u2");
    add("otherTag", 170);
    tag("otherTag", "日记");
    // Archived notes are still found, unlike vault notes and those of another user.
    add("archived", 180, db::RowMap{{"is_archive", 1}});
    tag("archived", "电影");

    struct Case {
        QStringList tags;
        QStringList expected;
    };
    // Several tags mean a note with at least one of them. "读书" alone gives both 120, twice 115,
    // byRecord 110, plain 100. Adding "电影" puts pinned in front, then archived at 180. The order
    // or repetition of the tags changes nothing, and no tags find no notes.
    const QList<Case> cases = {
        {{"读书"}, {"both", "twice", "byRecord", "plain"}},
        {{"读书", "电影"}, {"pinned", "archived", "both", "twice", "byRecord", "plain"}},
        {{"电影", "读书", "读书"}, {"pinned", "archived", "both", "twice", "byRecord", "plain"}},
        {{"无此标签"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The same list is expected from both queries, order included, so a change to the rules of
        // one has to be made in the other.
        QStringList filtered;
        for (const ContentBean& note : db::DBBlockManager::getTaggedNoteList(c.tags)) {
            filtered.append(note.unique_id.value_or(QString()));
        }
        EXPECT_EQ(ThemeManager::tagWithNote(c.tags), c.expected) << c.tags.join(',').toStdString();
        EXPECT_EQ(filtered, c.expected) << "the notes page's tag filter: " << c.tags.join(',').toStdString();
    }
}

// The note's theme dialog over the real theme store and the local service: a theme never sent
// is moved into through a create, and a move whose local save fails puts the theme back on
// screen as it was.
TEST_F(DiscoveryTest, TheNoteDialogCreatesANeverSentThemeAndAFailedLocalSaveRestoresTheScreen) {
    // Created offline, the theme is stored with its create still owed, which is the state the move
    // below starts from.
    online = false;
    ASSERT_TRUE(test::runTask(manager->createTheme(newTheme("fresh", {"other"}))));
    online = true;
    ASSERT_EQ(sent("/v1/theme/create"), 0);
    ContentBean note;
    note.unique_id = QStringLiteral("m1");
    discovery::ThemeWithNoteDialogLogic dialog(note,
                                               {manager.get(), [this](const QString& t) { toasts << t; }});
    dialog.onInit();
    ASSERT_EQ(dialog.list().size(), 1);
    // The move goes out as the create that was still owed, with both notes in it. The new note is
    // put in front, and the theme passes from list() to removeList().
    test::runTask(dialog.blockWithTheme(dialog.list().first()));
    EXPECT_EQ(sent("/v1/theme/create"), 1);
    EXPECT_EQ(sent("/v1/theme/edit"), 0);
    EXPECT_EQ(serverThemes(*service).themes.value("fresh").value("blocks").toArray(),
              (QJsonArray{"m1", "other"}));
    ASSERT_EQ(dialog.removeList().size(), 1);
    const ThemeCover before = dialog.removeList().first();
    EXPECT_EQ(before.blocks, (QStringList{"m1", "other"}));

    // The store refuses to write the theme (a full disk): the move out is taken back on screen.
    ASSERT_TRUE(db::DBManager::instance()
                    .execute("CREATE TRIGGER refuse_theme BEFORE UPDATE ON themes BEGIN "
                             "SELECT RAISE(ABORT, 'disk full'); END")
                    .ok());
    // The trigger stops updates of the themes table alone, so the move out fails at the theme's
    // own row. It lives in this test's database and needs no dropping.
    test::runTask(dialog.blockRemoveWithTheme(before));
    ASSERT_EQ(dialog.removeList().size(), 1) << "the note still shows in the theme";
    const ThemeCover after = dialog.removeList().first();
    EXPECT_EQ(after.blocks, before.blocks);
    // The count, sync state and time are compared too, since restoring just the notes would leave
    // the screen showing a change that was not saved.
    EXPECT_EQ(after.noteCount, before.noteCount);
    EXPECT_EQ(after.syncState, before.syncState);
    EXPECT_EQ(after.updatedAt, before.updatedAt);
    EXPECT_EQ(stored("fresh")->blocks, before.blocks);
}
