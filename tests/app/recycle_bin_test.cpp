// The archive and recycle-bin page in the composed window against the local service: the purge
// of expired notes by the server's clock, the rows' operations and their toasts and counts.
#include <QContextMenuEvent>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "account/ui/login_page.h"
#include "account/user_info_manager.h"
#include "app/notes_page_media.h"
#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "foundation/app_storage_util.h"
#include "foundation/http/time_util.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/folder_state.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/recording_summary_state.h"
#include "local_service/routes/server_state.h"
#include "local_service/routes/sign_in_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/tags/ui/tag_section_view.h"
#include "notes_page_fixture.h"
#include "settings/recycle_content_controller.h"
#include "settings/ui/recycle_list_view.h"
#include "settings/ui/recycle_page.h"
#include "settings_page_fixture.h"
#include "support/screenshot_checks.h"
#include "support/scripted_audio_player.h"
#include "support/service_round_trip.h"
#include "sync/socket_manager_util.h"
#include "voice/audio_play_manager.h"
#include "voice/player_util.h"
#include "voice/ui/voice_container_widget.h"

namespace {

using vorlen::ArchivePageEnum;
using vorlen::RecycleContentController;
using vorlen::settings::ui::RecyclePage;

// Seconds, the unit of `now` and of the notes' update_time; where milliseconds are wanted, as for
// the clock skew, it is multiplied by 1000.
constexpr qint64 kDay = 24 * 3600;

// Fixture with two independent sides: addNote() writes rows to the local store, serve() writes the
// service's copy, and neither touches the other, so a test whose operation or pull meets both must
// set both up. What the user does goes through the window with openRecycle() and choose(), and the
// outcome is read back from the store, the shown list and the frames and requests the service
// received.
class RecycleBinTest : public vorlen::test::SettingsWindowTest {
protected:
    // Has to run before addNote() and serve(): they need the session's store, the signed-in user
    // and `now`, which is 0 until here. `now` is taken once, so the ages of a test's notes are all
    // counted from the same instant.
    void start() {
        startWith();
        ASSERT_TRUE(socketUp());
        now = QDateTime::currentSecsSinceEpoch();
    }
    vorlen::db::DBManager& store() { return shell->session().services().noteStore(); }
    // Stores one note of the current user with a file row and a tag row. `updated` is in seconds
    // and is what ages the note in the bin; `status` is 2 for a note in the bin and 1 for one that
    // is not. `parent` ties a record to the note it belongs to. The note's text is its own id, so
    // a row's text can be compared with the id.
    void addNote(const QString& uid, qint64 status, qint64 updated, const QVariant& parent = {},
                 int archived = 0, int type = 1, const QVariant& attachment = {}) {
        ASSERT_TRUE(
            store()
                .insert("TABLE_NOTE_LIST",
                        vorlen::db::RowMap{{"id", uid},
                                           {"unique_id", uid},
                                           {"userId", vorlen::db::DbCurrentUser::currentUserId()},
                                           {"type", type},
                                           {"attachment", attachment},
                                           {"content", QStringLiteral(R"([{"insert":"%1\n"}])").arg(uid)},
                                           {"status", status},
                                           {"is_archive", archived},
                                           {"parent_id", parent},
                                           {"update_time", updated},
                                           {"create_time", updated}})
                .ok());
        // The file row and the tag row let a test see that a deletion reaches all three tables and
        // not just the note list. The tag is "t" for each note, which the tag count test relies
        // on.
        ASSERT_TRUE(store()
                        .insert("TABLE_NOTE_FILE",
                                vorlen::db::RowMap{{"unique_id", uid},
                                                   {"userId", vorlen::db::DbCurrentUser::currentUserId()},
                                                   {"file_id", uid + "-f"}})
                        .ok());
        ASSERT_TRUE(store()
                        .insert("TABLE_BLOCK_TAG",
                                vorlen::db::RowMap{{"unique_id", uid},
                                                   {"userId", vorlen::db::DbCurrentUser::currentUserId()},
                                                   {"name", "t"}})
                        .ok());
    }
    /// The stored status of `uid`; none without a row.
    std::optional<int> statusOf(const QString& uid) {
        auto rows = store().select("SELECT status FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        // A failed query and an absent row both give no value here; rowsOf() tells the two apart.
        if (!rows || rows->isEmpty()) {
            return std::nullopt;
        }
        return rows->first().value("status").toInt();
    }
    // Counts the rows of `uid` in `table`. The table name goes into the SQL text because a
    // placeholder can bind only a value, so pass a literal table name.
    int rowsOf(const char* table, const QString& uid) {
        auto rows =
            store().select(QStringLiteral("SELECT unique_id FROM %1 WHERE unique_id = ?").arg(table), {uid});
        // A failed query gives -1, so a check for 0 or 1 fails instead of taking the error for an
        // empty table.
        return rows ? int(rows->size()) : -1;
    }
    /// The server as the note routes keep it: `uid` of the signed-in user.
    void serve(const QString& uid, int status, int archived = 0) {
        // The service keeps notes per user, and the user is looked up from the session's token
        // "tok", so the entry lands under the account the window is signed in with.
        const QString user = local::CoherentState::userOf(*service, QByteArrayLiteral("tok"));
        // Replaces any earlier entry of `uid`. The entry is dated one day before `now` whatever
        // age addNote() gave the local row, and it carries no tags; a test that needs them inserts
        // them afterwards.
        service->state<local::CoherentState>().notes[user][uid] =
            QJsonObject{{"unique_id", uid},
                        {"type", "text"},
                        {"status", status},
                        {"is_archive", archived},
                        {"content", QStringLiteral(R"([{"insert":"%1\n"}])").arg(uid)},
                        {"create_time", now - kDay},
                        {"update_time", now - kDay}};
    }
    // Goes through the rail icon as a user would, since opening the page is what starts the purge.
    // Callers check the result for null before using it.
    RecyclePage* openRecycle() {
        press(shell->mainPage()->rail()->recycleIcon());
        return shownPage<RecyclePage>("recyclePage");
    }
    // The purge frames received since the service started. Nothing here clears them, so a test
    // that opens the bin twice compares the total: one purge before and still one after means the
    // second opening sent none.
    QList<QJsonObject> purges() {
        return service->state<local::SyncSocketState>().framesOf("batch_delete_block");
    }
    // The ids in the order of the controller's notes. choose() and pressPlay() use an id's index
    // in this list as its row in the view, so the two orders have to agree. A page without a
    // controller gives an empty list.
    QStringList shown(RecyclePage* page) {
        QStringList ids;
        if (RecycleContentController* c = page->controller()) {
            for (const vorlen::ContentBean& n : c->notes()) {
                ids << n.unique_id.value_or(QString());
            }
        }
        return ids;
    }
    /// Chooses `value` in the row menu of note `uid`: the context menu of a right click on its
    /// row (a separator between every two entries), or with `byMark` the shared drop menu that a
    /// click on the row's menu mark opens.
    bool choose(RecyclePage* page, const QString& uid, const QString& value, bool byMark = false) {
        // indexOf() gives -1 for a note that is not listed; the early return keeps that from being
        // used as a row.
        const int row = int(shown(page).indexOf(uid));
        if (row < 0) {
            return false;
        }
        vorlen::settings::ui::RecycleListView* list = page->list();
        const QRect r = list->rowRect(row);
        if (byMark) {
            const QRect mark = vorlen::settings::ui::RecycleRowDelegate::menuRect(r);
            // Sent to the viewport, because the row rectangles are in its coordinates and an item
            // view takes its mouse events there.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, mark.center());
            controls::PopupMenuOverlay* menu = vorlen::test::shownDropMenu();
            EXPECT_NE(menu, nullptr) << "the shared drop menu, not the toolkit's";
            // The drop menu is an overlay and not a popup window, so the toolkit must report no
            // active popup while it is open.
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            // Besides being open, the menu has to be the one this list owns. The return also
            // guards the lines below, which dereference it; the EXPECT above does not stop the
            // function.
            if (!menu || menu != list->dropMenu()) {
                return false;
            }
            // Under the mark: its top 30 below the mark's top.
            EXPECT_EQ(menu->surface()->geometry().top(),
                      list->viewport()->mapTo(list->window(), mark.topLeft()).y() + 30);
            // Waits until the menu has closed as well, so the next choose() cannot find this one
            // still open.
            return vorlen::test::pressDropMenuEntry(menu, value) &&
                   vorlen::test::waitUntil([] { return vorlen::test::shownDropMenu() == nullptr; }, 15000);
        }
        // The first argument opens the menu, the second names the entry to take; what comes back
        // are the labels and values the menu offered.
        const PopupEntries offered = choosePopupEntry(
            [&] {
                // A context menu event carries both positions: the local one, inside the row,
                // tells the list which note is meant, and the global one is its place on the
                // screen.
                QContextMenuEvent event(QContextMenuEvent::Mouse, r.center(),
                                        list->viewport()->mapToGlobal(r.center()));
                QApplication::sendEvent(list->viewport(), &event);
            },
            value);
        // Separators are read as "|" and must stand at the odd places and nowhere else: "A", "|",
        // "B" passes, with the separator at 1, while two entries side by side or a leading
        // separator fail.
        for (qsizetype i = 0; i < offered.labels.size(); ++i) {
            EXPECT_EQ(offered.labels[i] == "|", i % 2 == 1) << offered.labels.join(',').toStdString();
        }
        // False when the menu never offered `value`, so a caller's ASSERT_TRUE also checks that
        // the entry exists for this kind of note.
        return offered.values.contains(value);
    }

    // The test's reference time in seconds since the epoch, by this machine's clock. The voice
    // tests start the window in their own way and set it themselves.
    qint64 now = 0;
};

TEST_F(RecycleBinTest, OpeningTheBinPurgesExactlyTheExpiredNotesByTheServersClock) {
    // The server's clock runs two days behind this machine's.
    service->state<local::ServerState>().dateSkewMs = -2 * kDay * 1000;
    // The skew is set before this, so the answers of the start already carry the shifted date. The
    // wait below needs an offset above 86,400,000 ms, and two days give about 172,800,000; opening
    // the bin earlier would let the purge work with a clock not yet corrected.
    start();
    // Any answer carries the server's "Date"; the purge's cut-off follows it.
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return vorlen::TimeUtil::instance().offsetMs() > kDay * 1000; }, 15000));
    // By the server's clock each note is two days younger: "old" is 31 days old and expired,
    // "day31" is 29 and stays, "day29" is 27. "oldRecord" is recent and not in the bin itself, but
    // goes with its parent "old". "normalOld" shows that age alone expires nothing outside the
    // bin.
    addNote("old", 2, now - 33 * kDay);
    addNote("oldRecord", 1, now - 1 * kDay, "old");
    addNote("day31", 2, now - 31 * kDay);  // expired by this machine's clock only
    addNote("day29", 2, now - 29 * kDay);
    addNote("normalOld", 1, now - 90 * kDay);

    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selected(), ArchivePageEnum::recycle);
    // Exactly one frame: both expired ids have to travel in the same batch.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return purges().size() == 1; }, 15000));
    const QJsonObject frame = purges().first();
    EXPECT_NE(frame.value("request_id").toString(), "archiveBatchSelect");
    // The frame's "request" field is JSON held as text, so it needs a second parse to reach the
    // status and the ids.
    const QJsonObject body = QJsonDocument::fromJson(frame.value("request").toString().toUtf8()).object();
    EXPECT_EQ(body.value("status").toInt(), -1);
    QStringList ids;
    for (const QJsonValue& v : body.value("unique_ids").toArray()) {
        ids << v.toString();
    }
    // Sorted because the order of the ids inside the frame is not part of what is checked.
    ids.sort();
    EXPECT_EQ(ids, QStringList({"old", "oldRecord"}));
    // The local rows go only after the server's answer, hence the wait. "day31" is checked right
    // after it in each table, so a deletion that took too much would show.
    for (const char* table : {"TABLE_NOTE_LIST", "TABLE_NOTE_FILE", "TABLE_BLOCK_TAG"}) {
        EXPECT_TRUE(vorlen::test::waitUntil(
            [&] { return rowsOf(table, "old") == 0 && rowsOf(table, "oldRecord") == 0; }, 15000))
            << table;
        EXPECT_EQ(rowsOf(table, "day31"), 1) << table;
    }
    // Newest first. The count on the tab covers just the notes listed, so neither the purged note
    // nor the ones with status 1 are in it.
    EXPECT_EQ(shown(page), QStringList({"day29", "day31"}));
    EXPECT_EQ(page->tab(ArchivePageEnum::recycle)->text(), "回收站(2)");
}

TEST_F(RecycleBinTest, APurgeTheServerDoesNotConfirmDeletesNothing) {
    start();
    // Has to be in place before the bin is opened, as opening it sends the purge at once.
    service->state<local::SyncSocketState>().answers["batch_delete_block"] = {500};
    addNote("old", 2, now - 40 * kDay);
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return purges().size() == 1; }, 15000));
    // The answer has come once the socket no longer waits for the purge's own request. (Not "no
    // request at all": the socket is the process's, and one an earlier test's service never
    // answered stays there until its 30 s run out.)
    const QString purge = purges().first().value("request_id").toString();
    ASSERT_FALSE(purge.isEmpty());
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return !shell->session().services().syncSocket().hasCallback(purge); }, 15000));
    QCoreApplication::processEvents();  // what the refused answer queued
    // The note and its file row both outlive the refusal: the local deletion depends on the
    // server's confirmation, not on the frame having been sent.
    EXPECT_EQ(rowsOf("TABLE_NOTE_LIST", "old"), 1);
    EXPECT_EQ(rowsOf("TABLE_NOTE_FILE", "old"), 1);
}

// A purge the server never answers when the user signs out ends with the sign-out (nothing
// deleted), so the socket the process keeps holds nothing of it into the next user's session;
// the next user, signed in through the page, is shown none of the first one's notes and sends
// nothing for them.
TEST_F(RecycleBinTest, APurgeLeftUnansweredAtSignOutEndsThereAndTheNextUserSeesNoneOfIt) {
    ASSERT_TRUE(serveSignInKeys());

    start();
    local::SyncAnswer unanswered;
    // The service takes the frame and stays silent, so the purge's callback is still registered
    // when the user signs out.
    unanswered.never = true;
    service->state<local::SyncSocketState>().answers["batch_delete_block"] = unanswered;
    addNote("old", 2, now - 40 * kDay);
    ASSERT_NE(openRecycle(), nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return purges().size() == 1; }, 15000));
    const QString purge = purges().first().value("request_id").toString();
    ASSERT_FALSE(purge.isEmpty());
    // Kept as a reference across the sign-out and the second sign-in, which works because this
    // socket belongs to the process and not to the session.
    vorlen::SocketManagerUtil& socket = shell->session().services().syncSocket();
    // Precondition of the test: without a pending callback here, finding none after the sign-out
    // would prove nothing.
    ASSERT_TRUE(socket.hasCallback(purge));

    shell->session().signOut().cleanupAndGoLogin();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shell->currentRoute() == "/login"; }, 15000));
    EXPECT_FALSE(socket.hasCallback(purge)) << "the first user's purge still waits for an answer";
    QCoreApplication::processEvents();
    // rowsOf() does not filter by user, so it still finds the first user's row after the sign-out.
    EXPECT_EQ(rowsOf("TABLE_NOTE_LIST", "old"), 1) << "an unconfirmed purge deletes nothing";

    ASSERT_TRUE(signInByPhoneOnLoginPage(QStringLiteral("13900002222")));
    // The second session must belong to another user, or seeing the note again would be right.
    ASSERT_NE(vorlen::UserInfoManager::instance().getUserId(), QStringLiteral("u1"));

    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    // An empty list is also what a page shows before it has loaded, so the traffic has to settle
    // before the emptiness means anything.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    EXPECT_TRUE(shown(page).isEmpty()) << shown(page).join(',').toStdString();
    // The one frame is the first user's; a second would mean that this opening purged a note of
    // somebody else.
    EXPECT_EQ(purges().size(), 1) << "nothing is sent for the first user's note";
    EXPECT_FALSE(socket.hasCallback(purge));
}

TEST_F(RecycleBinTest, OpeningTheBinWithNothingExpiredSendsNothing) {
    start();
    addNote("fresh", 2, now - kDay);
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    // Waiting for the note to be listed shows that the page has loaded, so the check below does
    // not pass merely for being early.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page) == QStringList{"fresh"}; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(purges().isEmpty());
}

TEST_F(RecycleBinTest, RestoreAndDeleteForGoodSendTheirStatusWithToastsAndCounts) {
    start();
    addNote("back", 2, now - kDay);
    addNote("gone", 2, now - 2 * kDay);
    serve("back", 2);
    serve("gone", 2);
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page).size() == 2; }, 15000));
    EXPECT_EQ(page->tab(ArchivePageEnum::recycle)->text(), "回收站(2)");

    // Restoring goes through the right-click menu and the deletion below through the row's mark,
    // so both ways into the row operations are covered.
    ASSERT_TRUE(choose(page, "back", "resset"));
    ASSERT_TRUE(waitToast("操作成功"));
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page) == QStringList{"gone"}; }, 15000));
    EXPECT_EQ(page->tab(ArchivePageEnum::recycle)->text(), "回收站(1)");
    auto rows = store().select("SELECT status FROM TABLE_NOTE_LIST WHERE unique_id = 'back'", {});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("status").toInt(), 1);
    // Restoring sends a single request, and its whole body is compared, so an extra field would
    // fail too.
    const auto statusBodies = service->requestsTo("/v1/block/update-status");
    ASSERT_EQ(statusBodies.size(), 1u);
    EXPECT_EQ(statusBodies.back().jsonBody(), QJsonObject({{"status", 1}, {"unique_id", "back"}}));

    // Both operations show the same toast; without clearing, the wait below would be satisfied by
    // the one from the restore.
    toasts->calls.clear();
    ASSERT_TRUE(choose(page, "gone", "deleteDB", true));
    ASSERT_TRUE(waitToast("操作成功"));
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page).isEmpty(); }, 15000));
    // -1 is the status for deleting for good, the same value the purge sends in its batch.
    EXPECT_EQ(service->requestsTo("/v1/block/update-status").back().jsonBody().value("status").toInt(), -1);
    // Gone, or, once a later pull brought the service's copy, kept as deleted.
    EXPECT_EQ(statusOf("gone").value_or(-1), -1);
    // A later pull may bring the note's row back as deleted, but its file and tag rows have to
    // stay gone.
    EXPECT_EQ(rowsOf("TABLE_NOTE_FILE", "gone"), 0);
    EXPECT_EQ(rowsOf("TABLE_BLOCK_TAG", "gone"), 0);
    EXPECT_EQ(page->tab(ArchivePageEnum::recycle)->text(), "回收站(0)");
}

/// A note brought back to the notes page from the archive page: restored from the bin, or its
/// archive cancelled.
struct TakenBack {
    const char* name;
    int status;    // 2: in the bin
    int archived;  // 1: archived
    ArchivePageEnum tab;
    const char* value;
    const char* toast;
};

// googletest finds this by its name and uses it to print the parameter; otherwise it would print
// the struct's raw bytes, pointers included.
void PrintTo(const TakenBack& back, std::ostream* out) {
    *out << back.name;
}

// RecycleBinTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TakenBackTagCountTest : public RecycleBinTest, public ::testing::WithParamInterface<TakenBack> {};

// A note taken back from the bin or the archive counts in its tag again on the notes page.
TEST_P(TakenBackTagCountTest, ANoteTakenBackCountsInItsTagAgain) {
    const TakenBack& back = GetParam();
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("t");
    tag.set_update_time(1720000000);
    service->state<local::TagServiceState>().tags.push_back(tag);
    // A first pull stores a note: the later pulls are no first pull, which reloads the tags anyway.
    service->state<local::NoteServiceState>().pullStore.push_back(servedNote("other", "别的", 1720000000));
    // The tag and the note "other" are given to the service before this, so the first pull finds
    // them. The tag's name is the one addNote() writes, which is how "back" comes to belong to it.
    start();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return rowsOf("TABLE_NOTE_LIST", "other") == 1; }, 15000));
    // The first pull must be over before "back" is added, or the tag reload that belongs to it
    // could hide a count that is not refreshed by the operation itself.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    addNote("back", back.status, now - kDay, {}, back.archived);  // tagged "t"
    serve("back", back.status, back.archived);
    const QString user = local::CoherentState::userOf(*service, QByteArrayLiteral("tok"));
    // serve() writes no tags, so the service's copy gets the same tag as the local row, and the
    // two agree when the note is pulled.
    service->state<local::CoherentState>().notes[user]["back"].insert(
        "block_tags", QJsonArray{QJsonObject{{"name", "t"}, {"action", 1}}});
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    // For the bin's case this tab is already selected; the wait below then only waits for the note
    // to be listed.
    press(page->tab(back.tab));
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return page->selected() == back.tab && shown(page) == QStringList{"back"}; }, 15000));
    // The tab's own pull is answered before the row changes.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    auto* tags = shell->homeWindow()->findChild<vorlen::tags::TagSectionView*>();
    ASSERT_NE(tags, nullptr);
    // The count is optional: no value means that the tag is not shown yet, which differs from 0.
    // Starting from a shown 0 makes the 1 at the end the effect of taking the note back.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return tags->shownCount("t") == 0; }, 15000))
        << "the tag pulled, its one note taken off the notes page";

    ASSERT_TRUE(choose(page, "back", back.value));
    ASSERT_TRUE(waitToast(back.toast));
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return tags->shownCount("t") == 1; }, 15000))
        << tags->shownCount("t").value_or(-1);
}

// The generator makes `name` part of the test's name, so names must be unique and hold only
// letters, digits and underscores. The bin's case starts with status 2 and no archive flag, the
// archive's with status 1 and the flag set.
INSTANTIATE_TEST_SUITE_P(BinAndArchive, TakenBackTagCountTest,
                         ::testing::Values(TakenBack{"restored", 2, 0, ArchivePageEnum::recycle, "resset",
                                                     "操作成功"},
                                           TakenBack{"unarchived", 1, 1, ArchivePageEnum::archive,
                                                     "cancelArchive", "取消归档成功"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pull sent before a delete for good and answered after it holds the note as the service had
// it then: it must not put the note back in the bin.
TEST_F(RecycleBinTest, APullAnsweredAfterADeleteForGoodLeavesTheNoteDeleted) {
    start();
    addNote("gone", 2, now - kDay);
    serve("gone", 2);
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page) == QStringList{"gone"}; }, 15000));
    ASSERT_TRUE(vorlen::test::settleWithService(*service));

    // The reconnection's catch-up pull, and the one it asks again, are answered only when let go.
    service->setBehaviour("/v1/pull/block", local::Behaviour{.times = 2, .held = true});
    // Counted before the connection drops, so that pulls + 1 is the catch-up pull and pulls + 2
    // the one that follows it.
    const size_t pulls = service->requestsTo("/v1/pull/block").size();
    // The drop must have been noticed before the network returns; if both changes came at once,
    // there might be no reconnection to start a pull.
    network.setUp(false);
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return !ConnectivityManager::getInstance().isConnected(); }, 15000));
    network.setUp(true);
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return service->requestsTo("/v1/pull/block").size() == pulls + 1; }, 15000));

    // At this point the service has received the pull but its answer is held, so the deletion
    // falls between the two.
    ASSERT_TRUE(choose(page, "gone", "deleteDB", true));
    ASSERT_TRUE(waitToast("操作成功"));
    // The local row is gone before the old answer is let go, so a row found afterwards can only
    // have come from that answer.
    ASSERT_EQ(statusOf("gone"), std::nullopt);
    service->releaseHeld();
    // The page it left is asked again; the old page is stored by then.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return service->requestsTo("/v1/pull/block").size() == pulls + 2; }, 15000));
    // The second pull's answer is still held, so the answer just released is the only one that
    // could have put the note back.
    EXPECT_EQ(statusOf("gone"), std::nullopt) << "the old copy is not stored";

    service->releaseHeld();
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    EXPECT_EQ(statusOf("gone").value_or(-1), -1) << "the service's copy of now: deleted";
    // Leaving the tab and returning makes the bin list its notes anew, so the check is not made on
    // the list left over from the deletion.
    press(page->tab(ArchivePageEnum::archive));
    press(page->tab(ArchivePageEnum::recycle));
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return page->selected() == ArchivePageEnum::recycle; }, 15000));
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    EXPECT_TRUE(shown(page).isEmpty()) << shown(page).join(',').toStdString();
    EXPECT_EQ(page->tab(ArchivePageEnum::recycle)->text(), "回收站(0)");
}

TEST_F(RecycleBinTest, TheArchiveCancelsAndDeletesWithItsToastsAndAnOfflineRowOperationIsRefused) {
    start();
    addNote("kept", 1, now - kDay, {}, 1);
    addNote("binned", 1, now - kDay, {}, 1);
    serve("kept", 1, 1);
    serve("binned", 1, 1);
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    press(page->tab(ArchivePageEnum::archive));
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return page->selected() == ArchivePageEnum::archive && shown(page).size() == 2; }, 15000));
    EXPECT_EQ(page->tab(ArchivePageEnum::archive)->text(), "已归档(2)");
    EXPECT_TRUE(vorlen::test::waitUntil(
        [&] {
            // Other pulls use the same path, so all of them are searched for one that carries both
            // query values.
            for (const auto& r : service->requestsTo("/v1/pull/block")) {
                if (r.queryValue("is_archive") == "1" && r.queryValue("page_size") == "299") {
                    return true;
                }
            }
            return false;
        },
        15000))
        << "the archive pulls its own notes";
    // Its answer is in before the row changes: a pull asked before the change and answered after
    // it may list the note as it was.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));

    ASSERT_TRUE(choose(page, "kept", "cancelArchive"));
    ASSERT_TRUE(waitToast("取消归档成功"));
    // Checked without a wait: the row has to be off the list by the time the toast is shown.
    EXPECT_EQ(shown(page), QStringList{"binned"});
    // Cancelling an archive travels as a batch frame on the socket, while the deletion below goes
    // to the update-status route.
    const auto archives = service->state<local::SyncSocketState>().framesOf("batch_archive_block");
    ASSERT_EQ(archives.size(), 1);
    const QJsonObject body =
        QJsonDocument::fromJson(archives.first().value("request").toString().toUtf8()).object();
    EXPECT_EQ(body.value("is_archive").toInt(), 0);
    auto rows = store().select("SELECT is_archive FROM TABLE_NOTE_LIST WHERE unique_id = 'kept'", {});
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("is_archive").toInt(), 0);

    network.setUp(false);
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return !ConnectivityManager::getInstance().isConnected(); }, 15000));
    // The entry is still offered offline, so choose() succeeds; it is the operation that is
    // refused, with the network toast and the row left in place.
    ASSERT_TRUE(choose(page, "binned", "delete"));
    EXPECT_TRUE(waitToast("网络异常，请检查网络"));
    EXPECT_EQ(shown(page), QStringList{"binned"});
    network.setUp(true);
    ASSERT_TRUE(
        vorlen::test::waitUntil([] { return ConnectivityManager::getInstance().isConnected(); }, 15000));
    // The reconnection's catch-up pull is answered before the row changes, as the archive's above.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));

    toasts->calls.clear();
    ASSERT_TRUE(choose(page, "binned", "delete"));
    ASSERT_TRUE(waitToast("操作成功"));
    EXPECT_TRUE(shown(page).isEmpty());
    // "delete" moves the note to the bin with status 2, unlike the bin's own "deleteDB", which
    // sends -1.
    EXPECT_EQ(service->requestsTo("/v1/block/update-status").back().jsonBody().value("status").toInt(), 2);
    // Back in the bin, its archive flag kept.
    press(page->tab(ArchivePageEnum::recycle));
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page) == QStringList{"binned"}; }, 15000));
}

}  // namespace

namespace {

// Runs the bin with a real player on top of a scripted output, so a test can watch playback
// without sound. Use startWithPlayer() in place of start(): the player has to be handed over when
// the window is built.
class RecycleVoiceTest : public RecycleBinTest {
protected:
    void startWithPlayer() {
        vorlen::SettingsExtras extras;
        auto output = std::make_unique<vorlen::test::ScriptedAudioPlayer>();
        // Taken before the move below, which leaves `output` empty. The player owns the object, so
        // `sound` is valid only as long as `player` is.
        sound = output.get();
        player = std::make_unique<vorlen::PlayerUtil>(std::move(output), registry, nullptr);
        vorlen::PlayerUtil* shared = player.get();
        extras.audio = [shared]() -> vorlen::editor::AudioPlayback* { return shared; };
        startWith(std::move(extras));
        ASSERT_TRUE(socketUp());
        now = QDateTime::currentSecsSinceEpoch();
    }
    // The voice's file id is the note's id with "-a", and that is what the controller reports as
    // the playing audio: "v2" plays as "v2-a". It differs from the "-f" id of the file row
    // addNote() writes.
    void addVoice(const QString& uid) {
        const QJsonArray media{QJsonObject{{"file_id", uid + "-a"},
                                           {"path", "test/7/voice/" + uid + ".mp3"},
                                           {"name", uid + ".mp3"},
                                           {"duration", 30}}};
        addNote(uid, 2, now - kDay, {}, 0, /*voice*/ 3,
                QString::fromUtf8(QJsonDocument(media).toJson(QJsonDocument::Compact)));
    }
    void pressPlay(RecyclePage* page, const QString& uid) {
        vorlen::settings::ui::RecycleListView* list = page->list();
        const int row = int(shown(page).indexOf(uid));
        ASSERT_GE(row, 0);
        // playRect() derives the play button's place from the row's rectangle, so the click
        // follows the layout instead of a fixed offset.
        const QRect r = vorlen::settings::ui::RecycleRowDelegate::playRect(list->rowRect(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    void TearDown() override {
        // The window goes first: it was given a bare pointer to the player, which must not be
        // freed while the window can still use it.
        RecycleBinTest::TearDown();
        player.reset();
    }

    vorlen::AudioPlayManager registry;
    std::unique_ptr<vorlen::PlayerUtil> player;
    vorlen::test::ScriptedAudioPlayer* sound = nullptr;
};

TEST_F(RecycleVoiceTest, ASecondVoiceRowUnmarksTheFirstAndLeavingThePageStopsIt) {
    ServedStorage storage(*service);
    startWithPlayer();
    addVoice("v1");
    addVoice("v2");
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page).size() == 2; }, 15000));
    RecycleContentController* c = page->controller();
    // Copies, since isPlaying() takes a note and both are asked about after the list's state has
    // changed.
    const vorlen::ContentBean first = c->notes().at(int(shown(page).indexOf("v1")));
    const vorlen::ContentBean second = c->notes().at(int(shown(page).indexOf("v2")));

    pressPlay(page, "v1");
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c->isPlaying(first); }, 15000));
    EXPECT_NE(c->remainingTime(), "00:00:00") << "the playing row counts down";
    pressPlay(page, "v2");
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c->isPlaying(second); }, 15000));
    EXPECT_FALSE(c->isPlaying(first)) << "the first row is unmarked";
    EXPECT_EQ(c->playingAudioId(), "v2-a");

    // Moving from one voice to the other may already have stopped the output, so leaving the page
    // is measured against the count at this moment.
    const int stopsBefore = sound->stops;
    press(shell->mainPage()->rail()->entries().at(0));
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return sound->stops > stopsBefore; }, 15000));
    EXPECT_FALSE(c->isPlaying(second));
}

}  // namespace

namespace {

// A voice note in the bin shows the notes page's voice body: its transcript above, the play bar
// playing through the bin's own player, and the AI actions reaching the service.
class RecycleVoiceBodyTest : public RecycleBinTest {
protected:
    void TearDown() override {
        RecycleBinTest::TearDown();  // the window first: its rows use the media
        media.reset();
    }
    // Declared before `media`, so the directory outlives the object that was given a path inside
    // it.
    QTemporaryDir runtime;
    // Null until the media object first asks for an output and the factory in the test fills it
    // in; it does not own the player.
    vorlen::test::ScriptedAudioPlayer* sound = nullptr;
    std::unique_ptr<vorlen::NotesPageMedia> media;
};

TEST_F(RecycleVoiceBodyTest, AVoiceRowShowsTheVoiceBodyWhoseBarPlaysAndWhosePolishReachesTheService) {
    ServedStorage storage(*service);
    // Stored under the same key as the attachment's path, and 32,000 bytes long as the
    // attachment's size says.
    service->state<vorlen::local::TransferState>().objects.insert("test/7/voice/v1.mp3",
                                                                  QByteArray(32'000, '\x11'));
    media = std::make_unique<vorlen::NotesPageMedia>(vorlen::NotesPageMedia::Deps{
        nullptr, {}, runtime.path() + "/pictures", [this]() -> std::unique_ptr<vorlen::AudioPlayer> {
            auto p = std::make_unique<vorlen::test::ScriptedAudioPlayer>();
            sound = p.get();
            return p;
        }});
    vorlen::SettingsExtras extras;
    // `shell` is read when the window calls this, not when the lambda is made, so the lambda can
    // be set up before the start.
    extras.audio = [this]() -> vorlen::editor::AudioPlayback* { return media->player(*shell); };
    extras.mediaBlocks = [this](const vorlen::CardMediaPageHosts& page) {
        return media->extras(*shell).mediaBlocks(page);
    };
    startWith(std::move(extras));
    ASSERT_TRUE(socketUp());
    now = QDateTime::currentSecsSinceEpoch();
    addNote("v1", 2, now - kDay, {}, 0, /*voice*/ 3,
            QStringLiteral(R"([{"file_id":"v1-a","path":"test/7/voice/v1.mp3","url":"test/7/voice/v1.mp3",)"
                           R"("name":"v1.mp3","size":32000,"duration":10}])"));
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page) == QStringList{"v1"}; }, 15000));
    vorlen::settings::ui::RecycleListView* list = page->list();
    // Finds the body by its audio id each time it is called, so no pointer is kept between steps.
    // The repaint comes first because the row's content is produced when the list draws it.
    const auto body = [&]() -> vorlen::voice::ui::VoiceContainerWidget* {
        list->viewport()->repaint();
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* b = qobject_cast<vorlen::voice::ui::VoiceContainerWidget*>(w);
                b && b->audioId() == "v1-a") {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return body() != nullptr; }, 15000))
        << "the row draws the body";
    RecycleContentController* c = page->controller();
    const vorlen::ContentBean note = c->notes().first();
    // The body's place in viewport coordinates. Its height is compared with the widget's, as a row
    // laid out too small would cut the body off.
    const QRect bodyRect = list->rowDelegate()->voiceRect(list->rowRect(0), note, list->font());
    EXPECT_EQ(bodyRect.height(), body()->height()) << "the row makes room for the whole body";
    EXPECT_EQ(list->rowDelegate()->textOf(note), "v1") << "its transcript above it";
    EXPECT_NEAR(body()->widthFactor(), 0.375, 0.005);
    EXPECT_EQ(body()->shownTexts(), (QStringList{"AI润色", "隐藏文字"}));
    // An empty name means the play bar, any other name one of the body's buttons. The click goes
    // to the list and not to the control, so it also checks that the list passes it on.
    const auto pressBody = [&](const QString& name) {
        QWidget* control =
            name.isEmpty() ? body()->findChild<QWidget*>("voiceBodyBar") : body()->button(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        // From the control to the body, then to the list: a control centred at (20, 10) in a body
        // drawn at (40, 100) is clicked at (60, 110).
        const QPoint at = bodyRect.topLeft() + control->mapTo(body(), control->rect().center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    };

    // The bar plays through the bin's controller, which counts the time down.
    pressBody(QString());
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c->isPlaying(note); }, 15000));
    // `sound` may still be null here, so it is tested first. Something played shows that the press
    // reached the output and not just the controller's mark.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return sound && !sound->played.isEmpty(); }, 15000));
    EXPECT_EQ(c->playingAudioId(), "v1-a");

    // "AI润色" asks the service and marks the row.
    pressBody(QStringLiteral("voicePolish"));
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return !service->requestsTo("/v1/polish/polish-async").empty(); }, 15000));
    // The request names the voice's id "v1-a", while the polish status below is kept on the note's
    // row, "v1".
    EXPECT_EQ(service->requestsTo("/v1/polish/polish-async").front().jsonBody().value("unique_id").toString(),
              "v1-a");
    auto rows =
        store().select(QStringLiteral("SELECT polish_status FROM TABLE_NOTE_LIST WHERE unique_id = ?"),
                       {QStringLiteral("v1")});
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value("polish_status").toInt(), 1);
}

}  // namespace

namespace {

// The recycle bin with a few notes: each row is drawn in the list; saved for review to
// $VORLEN_SCREENSHOT_DIR when set (under Xvfb).
TEST_F(RecycleBinTest, ScreenshotOfTheRecycleBin) {
    start();
    // The ages stay well inside the time the bin keeps notes, so opening it purges none of the
    // three.
    addNote("s1", 2, now - kDay);
    addNote("s2", 2, now - 3 * kDay);
    addNote("s3", 2, now - 8 * kDay, {}, 0, /*voice*/ 3,
            QStringLiteral(R"([{"file_id":"s3-a","path":"test/7/voice/s3.mp3","duration":42}])"));
    RecyclePage* page = openRecycle();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shown(page).size() == 3; }, 15000));
    QWidget* window = shell->homeWindow();
    page->list()->repaint();
    const QImage shot = window->grab().toImage();
    // Row rectangles are relative to the list and the picture shows the whole window, so each is
    // shifted by the list's origin before it is used.
    const QPoint listAt = page->list()->mapTo(window, QPoint());
    // The most frequent colour over the list's area is taken for its background, so the check
    // needs no fixed theme colour.
    const QColor backdrop = vorlen::test::shots::dominantColour(shot, QRect(listAt, page->list()->size()));
    for (int row = 0; row < 3; ++row) {
        // Cut to the picture's bounds: a row partly out of sight is judged by its visible part,
        // and one wholly outside becomes empty and fails.
        const QRect r = page->list()->rowRect(row).translated(listAt).intersected(shot.rect());
        ASSERT_FALSE(r.isEmpty()) << "row " << row << " in sight";
        // More than 0.5% of the row's pixels must differ from the background: for a row of 600 by
        // 80, 48,000 pixels, that is more than 240.
        EXPECT_GT(vorlen::test::shots::shareOtherThan(shot, r, backdrop), 0.005)
            << "row " << row << " is drawn";
    }
    ASSERT_TRUE(vorlen::test::shots::saveForReview(shot, QStringLiteral("recycle_bin.png")));
}

}  // namespace
