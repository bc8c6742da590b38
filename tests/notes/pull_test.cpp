// The server pull against the local service over 127.0.0.1, stored in the real note store.
#include "notes_fixture.h"

#include <QFutureWatcher>
#include <QSemaphore>
#include <QTest>

#include "db/folder/app_database.h"
#include "db/folder/folder_dao.h"
#include "db/folder/folder_helper.h"
#include "db/note_store_reader.h"
#include "local_service/routes/folder_state.h"
#include "support/service_round_trip.h"
#include "sync/handlers/folder_initializer.h"

using namespace vorlen;
using notes::ContentDataUtils;

namespace {

// The size is passed explicitly because serialized protobuf may hold zero bytes, at which a plain
// C string would end.
QByteArray encoded(const vl_block_list::VlBlockList& list) {
    const std::string s = list.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

}  // namespace

class PullTest : public test::NotesTest {
protected:
    // Note p<i> is updated at from + i, so a higher number is newer. Notes whose number ends in 05
    // (and p5) are pinned, so a fill of five or fewer pins nothing.
    void fill(int n, qint64 from = 1720000000) {
        for (int i = 0; i < n; ++i) {
            pullStore().push_back(
                test::pulledNote(QStringLiteral("p%1").arg(i), from + i, i % 100 == 5 ? 1 : 0));
        }
    }
    // Counts since the service started, so a test that pulls more than once compares against an
    // earlier count or the running total.
    size_t pullRequests() { return service->requestsTo("/v1/pull/block").size(); }
};

TEST_F(PullTest, FirstStartStoresEveryPageAndShowsTheNewestSixty) {
    fill(650);
    test::runTask(controller->initPageData(false, true));
    EXPECT_EQ(overlay.shown, QStringList{"正在加载..."});
    EXPECT_EQ(noteCount(), 650);
    EXPECT_EQ(pullRequests(), 3u);
    // The stored align time ends at the update time of the newest note, p649, which is where the
    // next pull starts from.
    EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), 1720000000 + 649);
    // A slow page lets the list show the pages stored so far first; the reload after the last
    // page is the one that brings the newest note.
    const auto newestShown = [&] {
        const auto& list = controller->contentList();
        return list.size() == 60 && std::any_of(list.begin(), list.end(), [](const ContentBean& n) {
                   return n.unique_id == QStringLiteral("p649");
               });
    };
    ASSERT_TRUE(test::waitUntil(newestShown));
    EXPECT_FALSE(overlay.visible);
    const auto& shown = controller->contentList();
    int pinned = 0;
    // The size check comes first so that the scan stops at the end of the list even if every note
    // shown were pinned.
    while (pinned < shown.size() && shown[pinned].isTop > 0) {
        ++pinned;
    }
    EXPECT_EQ(pinned, 7) << "the pinned notes (p5, p105 … p605) come first";
    EXPECT_EQ(shown[pinned].unique_id, "p649");
    // Together with the count above, this shows that the pinned notes form one block and none is
    // repeated or left further down.
    for (int i = pinned; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].isTop, 0);
    }
}

// The pull's reloads of the list and its tag list read through the store's reader when the page
// has one: the same notes in the same order, and the tags with their counts.
TEST_F(PullTest, APullListsTheSameNotesAndTagCountsWithOrWithoutTheStoreReader) {
    for (int i = 0; i < 650; ++i) {
        // Every third note carries the tag: p0, p3 … p648, which makes 648 / 3 + 1 = 217 links for
        // the count checked below.
        pullStore().push_back(test::pulledNote(QStringLiteral("p%1").arg(i), 1720000000 + i,
                                               i % 100 == 5 ? 1 : 0,
                                               i % 3 == 0 ? QStringList{"工作"} : QStringList{}));
    }
    auto& tags = service->state<local::TagServiceState>();
    vl_user_tag::VlUserTag::VlUserTagItem tag;
    tag.set_name("工作");
    tag.set_update_time(1720000000);
    tags.tags.push_back(tag);
    // Slot 0 holds the ids listed without the reader, slot 1 those listed with it.
    QStringList listed[2];
    for (const bool withReader : {false, true}) {
        // Both rounds must start alike: no notes, no tag links and the first pull's align time.
        // With the align time left by the first round, the second would not ask for the notes from
        // the start again.
        SCOPED_TRACE(withReader ? "with the reader" : "without");
        (void)store().execute("DELETE FROM TABLE_NOTE_LIST");
        (void)store().execute("DELETE FROM TABLE_BLOCK_TAG");
        test::runTask(
            ContentDataUtils::storeUpdateTime(UploadMaxTimeType::block, notes::kFirstPullAlignTime));
        // Declared before the controller is made and empty in the first round, where the
        // controller gets a null pointer and reads the store directly.
        std::optional<db::NoteStoreReader> reader;
        if (withReader) {
            reader.emplace(store());
        }
        makeController(reader ? &*reader : nullptr);
        test::runTask(controller->initPageData(false, true));
        controller->initTagList();
        ASSERT_EQ(noteCount(), 650);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto& list = controller->contentList();
                // The list counts as final only when no reload is pending; p649 alone could
                // already be there while another reload is still on its way.
                return !controller->localReloadPending() && list.size() == 60 &&
                       std::any_of(list.begin(), list.end(),
                                   [](const ContentBean& n) { return n.unique_id == "p649"; });
            },
            15000));
        // With the reader the exact total follows the page.
        EXPECT_TRUE(test::waitUntil([&] { return controller->totalCount() == 650; }, 15000))
            << controller->totalCount();
        // The tag list is filled on its own schedule, so its count is waited for separately from
        // the notes.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const QList<TagList>& page = controller->pageTagList();
                return page.size() == 1 && page.first().block_count == 217;
            },
            15000))
            << "the tag with its notes counted";
        for (const ContentBean& n : controller->contentList()) {
            listed[withReader ? 1 : 0].append(n.unique_id.value_or(QString()));
        }
        // The controller holds a pointer to this round's reader, so it has to go before the reader
        // leaves scope.
        controller.reset();
    }
    EXPECT_EQ(listed[1], listed[0]);
}

// A note written here after the reader read the pulled page, before the page reached the list, is
// listed all the same: the page is read again rather than shown without it.
TEST_F(PullTest, ANoteWrittenHereWhileThePulledPageIsReadIsListed) {
    // Five notes, p0 to p4, include no pinned one, so the expected order at the end follows from
    // the update times alone.
    fill(5);
    db::NoteStoreReader reader(store());
    makeController(&reader);
    // The reader's one thread waits at the gate, so the reload's read waits behind it.
    QSemaphore gate;
    QSemaphore afterRead;
    // The gate starts with no permits, so this read blocks the reader's thread until the release
    // below, and whatever is queued later waits its turn.
    auto held = reader.read<int>([&] {
        gate.acquire();
        return 0;
    });
    // The pull itself finishes here and its notes are stored, but the list can't be reloaded yet
    // because its read is held behind the gate.
    test::runTask(controller->initPageData());
    ASSERT_EQ(noteCount(), 5);
    // The tag list's read and the page's are both queued behind the gate.
    ASSERT_TRUE(test::waitUntil([&] { return controller->findChildren<QFutureWatcherBase*>().size() == 2; }));
    // Queued after the two reads, so when it runs both of them have finished with the store as it
    // was before the new note.
    auto probe = reader.read<int>([&] {
        afterRead.release();
        return 0;
    });
    gate.release();
    // This blocks the UI thread without handling events, so the page's answer can't reach the
    // controller before the next line stores the note.
    afterRead.acquire();  // the page has been read; its answer waits for the UI thread
    // Newer than the pulled notes, whose times start at 1720000000, so it has to come first in the
    // list.
    storeNote(QStringLiteral("here"), 1800000000);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->localReloadPending(); }));
    QStringList ids;
    for (const ContentBean& n : controller->contentList()) {
        ids.append(n.unique_id.value_or(QString()));
    }
    // A page shown from the held read would have only the five pulled notes; "here" can appear
    // only through a later read.
    EXPECT_EQ(ids, (QStringList{"here", "p4", "p3", "p2", "p1", "p0"}));
    controller.reset();
}

TEST_F(PullTest, RepeatedPullAddsNoDuplicateRowsOrTagLinks) {
    pullStore().push_back(test::pulledNote("a", 1720000000, 0, {"x", "y"}));
    test::runTask(controller->initPageData());
    test::runTask(controller->onUpdateAppData());
    EXPECT_EQ(noteCount(), 1);
    // One link each for x and y; links added again by the second pull would make four.
    EXPECT_EQ(store().select("SELECT COUNT(*) AS n FROM TABLE_BLOCK_TAG")->first().value("n").toInt(), 2);
}

TEST_F(PullTest, FailedAnswersStoreNothingKeepTheAlignTimeAndReloadLocally) {
    fill(3);
    // This note is the single row expected after each case, and it also gives the local reload
    // something to show.
    storeNote("local", 1700000000);
    vl_block_list::VlBlockList bad;
    // The answer does carry a note, so it is the code and not an empty page that keeps it out of
    // the store.
    bad.set_code(101);
    *bad.add_data() = test::pulledNote("x", 1720000000);
    vl_block_list::VlBlockList empty;
    empty.set_code(100);
    vl_block_list::VlBlockList full;
    full.set_code(100);
    *full.add_data() = test::pulledNote("y", 1720000000);
    // The whole message has code 100 and a note, so only the missing three bytes make it unusable.
    const QByteArray truncated = encoded(full).left(encoded(full).size() - 3);
    struct Case {
        const char* name;
        local::Behaviour behaviour;
    };
    const QList<Case> cases = {
        {"http 500", local::Behaviour{.status = 500}},
        {"truncated protobuf",
         local::Behaviour{.rawBody = truncated, .contentType = "application/x-protobuf"}},
        {"code other than 100",
         local::Behaviour{.rawBody = encoded(bad), .contentType = "application/x-protobuf"}},
        {"empty page", local::Behaviour{.rawBody = encoded(empty), .contentType = "application/x-protobuf"}},
    };
    // The store is shared by the cases, so a note let in by one of them would also fail the row
    // count of those after it; the controller is new each time.
    for (const Case& c : cases) {
        service->setBehaviour("/v1/pull/block", c.behaviour);
        makeController();
        // Set visible beforehand so that the check below proves the failed pull hides it.
        overlay.visible = true;
        test::runTask(controller->initPageData(true, false));
        EXPECT_EQ(noteCount(), 1) << c.name;
        // The align time must not move on a failure, or the next pull would skip notes that were
        // never stored.
        EXPECT_EQ(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block), notes::kFirstPullAlignTime)
            << c.name;
        EXPECT_FALSE(overlay.visible) << c.name;
        EXPECT_EQ(controller->pullPage(), 1) << c.name;
        EXPECT_TRUE(test::waitUntil([&] { return controller->contentList().size() == 1; }, 15000))
            << c.name << ": the local list is reloaded";
    }
}

TEST_F(PullTest, SecondTriggerDuringAPullAndOfflineTriggerSendNothing) {
    fill(3);
    // Only the first answer is delayed, which keeps that pull open long enough for the second
    // trigger to meet it.
    service->setBehaviour("/v1/pull/block", local::Behaviour{.delayMs = 300, .times = 1});
    // The task starts running at the call and is kept, so that it can be finished after the second
    // trigger has come and gone.
    auto first = controller->initPageData();
    ASSERT_TRUE(test::waitUntil([&] { return controller->isPulling(); }));
    test::runTask(controller->onUpdateAppData());
    test::runTask(std::move(first));
    EXPECT_EQ(pullRequests(), 1u);
    isOnline = false;
    // A new controller takes over, so no state of the finished pull can be the reason that the
    // offline trigger sends nothing.
    makeController();
    test::runTask(controller->initPageData(true));
    EXPECT_EQ(pullRequests(), 1u);
    EXPECT_EQ(noteCount(), 3);
}

TEST_F(PullTest, TheSyncNowRefreshPullsTheWholeTagListAndReloadsThePageTags) {
    auto& tags = service->state<local::TagServiceState>();
    for (const char* name : {"工作", "旅行"}) {
        vl_user_tag::VlUserTag::VlUserTagItem item;
        item.set_name(name);
        item.set_update_time(1720000000);
        tags.tags.push_back(item);
    }
    test::runTask(controller->onUpdateAppData());
    // The tags may arrive after the refresh task has ended, so they are waited for instead of
    // checked at once.
    ASSERT_TRUE(test::waitUntil([&] { return controller->pageTagList().size() == 2; }));
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").front().queryValue("page"), "1");
}

TEST_F(PullTest, ATagPullThatAnswersAfterThePageClosedLeavesNoHarm) {
    service->setBehaviour("/v1/pull/tag", local::Behaviour{.delayMs = 300, .times = 1});
    test::runTask(controller->onUpdateAppData());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/pull/tag").empty(); }));
    controller.reset();  // the page closes while the tag pull waits for its answer
    // The tag pull belongs to the shared TagSyncUtil and outlives the controller; waiting for its
    // end makes the late answer arrive within this test.
    EXPECT_TRUE(test::waitUntil([] { return !TagSyncUtil::instance().isRunning(); }));
}

TEST_F(PullTest, TheSyncNowRefreshStoresTheFoldersBeforeItPullsNotesAndOnlyOnline) {
    // The function given here answers true throughout, so it is the controller's own online check
    // that isOnline switches below.
    FolderInitializer folderPull(DioManager::getInstance(), services->services.folderStore(),
                                 [] { return true; });
    notes::ContentControllerDeps deps;
    deps.api = &DioManager::getInstance();
    deps.online = [this] { return isOnline; };
    deps.folderPull = &folderPull;
    controller = std::make_unique<notes::ContentController>(deps);
    folder::Folder served;
    served.set_id(10);
    served.set_name("工作");
    served.set_uniqueid("s10");
    served.set_createdat("2024-05-01T10:00:00Z");
    service->state<local::FolderServiceState>().folders.push_back(served);

    // The offline refresh runs first, while the request log holds no folder pull yet, so an empty
    // log proves that nothing was sent.
    isOnline = false;
    test::runTask(controller->onUpdateAppData());
    EXPECT_TRUE(service->requestsTo("/v1/pull/folder").empty());

    isOnline = true;
    test::runTask(controller->onUpdateAppData());
    ASSERT_EQ(service->requestsTo("/v1/pull/folder").size(), 1u);
    EXPECT_EQ(services->services.folderStore().dao().getAllFolders(1).size(), 1);
    // The log keeps the requests in order of arrival, so the smaller index belongs to the earlier
    // request.
    const auto& log = service->requests();
    const auto folderAt =
        std::find_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/v1/pull/folder"; });
    const auto notesAt =
        std::find_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/v1/pull/block"; });
    EXPECT_LT(folderAt - log.begin(), notesAt - log.begin()) << "folders first";
}

TEST_F(PullTest, TheCatchUpPullsSinceTheLastSyncAndTheTagsButNotDuringAPull) {
    fill(3);
    test::runTask(controller->initPageData());
    ASSERT_EQ(noteCount(), 3);
    ASSERT_TRUE(test::settleWithService(*service));  // the reload after the pull
    // Both counts are taken after the service has settled, so requests of the first pull can't be
    // mistaken for the catch-up's.
    const size_t before = pullRequests();
    const size_t tagsBefore = service->requestsTo("/v1/pull/tag").size();
    // Its time lies after 1720000002, the update time of p2 and so the align time stored by the
    // first pull.
    pullStore().push_back(test::pulledNote("late", 1720000100));
    // The call hands back nothing to wait on, so its effects are awaited one by one below.
    controller->catchUp();
    ASSERT_TRUE(test::waitUntil([&] { return noteCount() == 4; }));
    EXPECT_EQ(pullRequests(), before + 1);
    EXPECT_EQ(service->requestsTo("/v1/pull/block").back().queryValue("pull_align_time"),
              QString::number(1720000002))
        << "from the stored align time";
    EXPECT_TRUE(
        test::waitUntil([&] { return service->requestsTo("/v1/pull/tag").size() == tagsBefore + 1; }));
    // The note is listed once its slice is committed; the catch-up ends after its page's align time.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isPulling(); }));

    service->setBehaviour("/v1/pull/block", local::Behaviour{.delayMs = 300, .times = 1});
    auto running = controller->initPageData(true);
    ASSERT_TRUE(test::waitUntil([&] { return controller->isPulling(); }));
    controller->catchUp();
    test::runTask(std::move(running));
    // One request came from the first catch-up and one from the running pull; a pull by the second
    // catch-up would make three.
    EXPECT_EQ(pullRequests(), before + 2) << "no second pull while one runs";
}
