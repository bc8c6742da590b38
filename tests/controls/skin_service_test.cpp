/*
 * Runs the skin cache and the skin backfill against a local HTTP service, a real note table and a
 * key-value store on disk. SetNoteSkinServices keeps skins in memory, filled from built-in skins,
 * the server or the stored copy, and notifies when the content changes. The backfill reads the
 * user's notes page by page, writes their skins into the note table in one batch, then sets a flag
 * per user and refreshes the page. Tests prepare the service's SkinState first, run a task to its
 * end, and look at the recorded requests, the table and the flag.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "controls/note_skin_service.h"
#include "controls/set_note_skin_services.h"
#include "db/store_fixture.h"
#include "db/typed/note_helper.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/local_service.h"
#include "local_service/routes/skin_state.h"
#include "platform/secret_protector.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::controls;

namespace {

/// The skin cache and the backfill against the local service, with the note store opened as
/// the program opens it and a key-value store in the test's home.
class SkinServiceTest : public vorlen::test::StoreTest {
protected:
    // The order follows the dependencies: the service must listen before its port can go into the
    // hosts and the client's base address, and the skin cache needs both the store and the client.
    void SetUp() override {
        StoreTest::SetUp();
        service = std::make_unique<local::LocalService>();
        // Port 0 lets the system pick a free port, so tests do not collide; an answer of 0 means
        // that listening failed.
        ASSERT_NE(service->listen(0), 0);
        Environment::instance().setHosts(AppEnvironment::test, EnvironmentHosts::loopback(service->port()));
        Environment::instance().setCurrent(AppEnvironment::test);
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        kv = std::make_unique<KeyValueStore>(home->filePath("kv.json"), nullptr);
        ASSERT_TRUE(kv->open());
        skins = std::make_unique<SetNoteSkinServices>(*kv, service->baseUrl(), client.get());
    }
    // Goes backwards through SetUp, so that the cache is gone before the store and client it uses.
    // Resetting an empty unique_ptr does nothing, so a test may already have dropped some of them.
    void TearDown() override {
        skins.reset();
        kv.reset();
        client.reset();
        service.reset();
        StoreTest::TearDown();
    }

    // The reference leads into the running service, so a change made here shapes its next answers.
    local::SkinState& skinState() { return service->state<local::SkinState>(); }
    // Builds a new set for each run, so a test can change one field, such as the user, without
    // affecting the others. Refreshing the page is replaced by a counter.
    SkinBackfillDeps deps() {
        SkinBackfillDeps d;
        d.store = kv.get();
        d.notes = &db::NoteHelper::instance();
        d.userId = [] { return QStringLiteral("u1"); };
        d.refreshHostPage = [this] { ++refreshes; };
        d.client = client.get();
        return d;
    }
    std::vector<local::Request> pageRequests() { return service->requestsTo("/v1/block"); }
    // Creates each note on both sides: a local row whose skin is NULL, and a server note that
    // carries the skin to be copied. The skin ids repeat in threes, so with the default start
    // n0000, n0001, n0002 and n0003 get 1, 2, 3 and 1.
    void addNotes(int count, int firstSkin = 1) {
        QJsonArray notes = skinState().skinNotes;
        for (int i = 0; i < count; ++i) {
            // The number is the current count of notes, padded to 4 digits. A later call therefore
            // continues after the existing ids and does not reuse them.
            const QString id = QStringLiteral("n%1").arg(notes.size(), 4, 10, QLatin1Char('0'));
            ASSERT_TRUE(
                store()
                    .execute("INSERT INTO TABLE_NOTE_LIST (unique_id, userId, skin) VALUES (?, 'u1', NULL)",
                             {id})
                    .ok());
            notes.append(QJsonObject{{"unique_id", id},
                                     {"skin", QJsonObject{{"skin_id", firstSkin + i % 3}, {"mode", 1}}}});
        }
        // The array above is a copy, so the service sees the new notes only after this assignment.
        skinState().skinNotes = notes;
    }
    // A failed query, a missing row and a NULL skin all give a null variant. Callers that expect
    // null therefore also rely on the row having been added.
    QVariant skinOf(const QString& id) {
        const auto rows = store().select("SELECT skin FROM TABLE_NOTE_LIST WHERE unique_id = ?", {id});
        return rows && !rows->isEmpty() ? rows->first().value("skin") : QVariant();
    }
    // A flag that was never stored reads as false.
    bool flagSet() { return kv->get(NoteSkinService::existingNoteSkinSyncStorageKey("u1")).toBool(false); }

    std::unique_ptr<local::LocalService> service;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SetNoteSkinServices> skins;
    int refreshes = 0;
};

}  // namespace

TEST_F(SkinServiceTest, AnEmptyCacheAnswersFromTheBuiltInSkinsWithOneNotify) {
    QSignalSpy spy(skins.get(), &SetNoteSkinServices::skinCacheNotifierChanged);
    EXPECT_TRUE(skins->getShareTemplateSkinList().isEmpty()) << "share templates never fill the cache";
    // The first look-up by id finds the cache empty and fills it with the built-in skins, which
    // accounts for the one notification.
    const auto three = skins->getSkinDataById("3");
    ASSERT_TRUE(three && three->content);
    EXPECT_EQ(three->content->skinColor.size(), 2);
    EXPECT_EQ(three->content->skinColor.first().color, QStringLiteral("#E8FFE0"));
    EXPECT_EQ(spy.count(), 1);
    // An unknown id gives nothing and does not start another fill.
    EXPECT_FALSE(skins->getSkinDataById("0"));
    EXPECT_EQ(skins->getSkinDataById("11")->content->skinImage.size(), 3);
    EXPECT_EQ(spy.count(), 1) << "later look-ups do not refill";
    EXPECT_EQ(skins->getShareTemplateSkinList().size(), 11);
    // The image address is absolute and is built from the base address given to the cache in
    // SetUp.
    EXPECT_EQ(skins->getSkinDataById("7")->content->skinImage.first().skinUrl,
              service->baseUrl() + "/app/skin/cloud.png");
}

TEST_F(SkinServiceTest, AFetchedListReplacesTheCacheOnceAndIsStored) {
    (void)skins->getSkinDataById("1");  // built-in skins first
    // The spy is attached after the built-in skins were loaded, so their notification is not
    // counted.
    QSignalSpy spy(skins.get(), &SetNoteSkinServices::skinCacheNotifierChanged);
    vorlen::test::runTask(skins->getNoteSkinList());
    ASSERT_EQ(spy.count(), 1);
    ASSERT_EQ(skins->skinCache().size(), 2);
    const auto four = skins->getSkinDataById("4");
    ASSERT_TRUE(four && four->content) << "content given as JSON text is read too";
    EXPECT_EQ(four->content->skinColor.last().color, QStringLiteral("#D2E4FF"));
    EXPECT_FALSE(skins->getSkinDataById("3")) << "the server's list replaced the built-in skins";
    // The stored object is keyed by skin id and holds what the server sent, with none of the
    // built-in skins.
    const QJsonObject stored = kv->get(SetNoteSkinServices::kCacheKey).toObject();
    EXPECT_EQ(stored.keys(), (QStringList{"1", "4"}));

    vorlen::test::runTask(skins->getNoteSkinList());
    EXPECT_EQ(spy.count(), 1) << "the same list again does not notify";

    // Qt's JSON containers hand out copies, so the edited object has to go back into the array and
    // the array back into the state. Number and ids of the skins stay the same; only a title
    // differs.
    QJsonArray changed = skinState().skins.toArray();
    QJsonObject first = changed.at(0).toObject();
    first.insert("title", "新");
    changed.replace(0, first);
    skinState().skins = changed;
    vorlen::test::runTask(skins->getNoteSkinList());
    EXPECT_EQ(spy.count(), 2) << "a list that differs in any field notifies";
    EXPECT_EQ(skins->getSkinDataById("1")->title, QStringLiteral("新"));
}

TEST_F(SkinServiceTest, FailedEmptyOrMalformedFetchesKeepTheCache) {
    (void)skins->getSkinDataById("1");
    // This entry marks the stored copy. If it is still there at the end, no failed fetch wrote to
    // the store, and if it never shows up in memory, none read from it.
    kv->put(SetNoteSkinServices::kCacheKey, QJsonObject{{"99", QJsonObject{{"id", 99}}}});
    QSignalSpy spy(skins.get(), &SetNoteSkinServices::skinCacheNotifierChanged);

    skinState().skinListError = 500;
    // An error answer gives an empty list, while the malformed list further down gives no list at
    // all. The cache must ignore both.
    EXPECT_TRUE(vorlen::test::runTask(NoteSkinService::getNoteSkinList(client.get()))->isEmpty());
    vorlen::test::runTask(skins->getNoteSkinList());
    // The error is cleared so that the next case really tests an empty list.
    skinState().skinListError.reset();

    skinState().skins = QJsonArray{};
    vorlen::test::runTask(skins->getNoteSkinList());

    skinState().skins = QJsonArray{QJsonObject{{"id", 1}}, 5};
    EXPECT_FALSE(vorlen::test::runTask(NoteSkinService::getNoteSkinList(client.get())))
        << "an element that is not an object spoils the whole list";
    vorlen::test::runTask(skins->getNoteSkinList());

    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(skins->skinCache().size(), 11) << "still the built-in skins; the stored cache was not read";
    EXPECT_EQ(kv->get(SetNoteSkinServices::kCacheKey).toObject().keys(), QStringList{"99"});
}

TEST_F(SkinServiceTest, TheStoredCacheSkipsBadEntriesAndAppliesOnlyWhenDifferent) {
    // Only "1" is usable: "2" is not an object, "3" has an id that is not a number, and the last
    // one has an empty key although its id is valid.
    kv->put(SetNoteSkinServices::kCacheKey, QJsonObject{{"1", QJsonObject{{"id", 1}, {"title", "a"}}},
                                                        {"2", "not a map"},
                                                        {"3", QJsonObject{{"id", "three"}}},
                                                        {"", QJsonObject{{"id", 5}}}});
    QSignalSpy spy(skins.get(), &SetNoteSkinServices::skinCacheNotifierChanged);
    skins->getLocalCache();
    ASSERT_EQ(spy.count(), 1);
    ASSERT_EQ(skins->skinCache().size(), 1);
    EXPECT_EQ(skins->skinCache().first().first, "1");
    // Writing the memory cache back and reading it again must give an equal cache, otherwise every
    // start would notify without a change.
    kv->put(SetNoteSkinServices::kCacheKey, SetNoteSkinServices::skinCacheToJson(skins->skinCache()));
    skins->getLocalCache();
    EXPECT_EQ(spy.count(), 1) << "equal to the memory cache";
    kv->put(SetNoteSkinServices::kCacheKey, QJsonArray{});
    skins->getLocalCache();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(skins->skinCache().isEmpty()) << "a stored value that is not a map gives an empty cache";
}

TEST_F(SkinServiceTest, BackfillPagesUntilAShortPageAndWritesOneBatch) {
    // Exactly one full page. The page size is 80, so a page with 80 notes does not tell whether
    // more follow, and the backfill has to ask for page 2.
    addNotes(80);
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, deps()));
    const auto requests = pageRequests();
    ASSERT_EQ(requests.size(), 2u) << "80 then an empty page";
    EXPECT_EQ(requests[0].queryValue("page"), "1");
    EXPECT_EQ(requests[1].queryValue("page"), "2");
    EXPECT_EQ(requests[0].queryValue("size"), "80");
    EXPECT_EQ(requests[0].queryValue("is_skin"), "1");
    // All notes reach the table in a single update of 80 rows.
    EXPECT_EQ(db::NoteHelper::instance().lastSkinBatches(), QList<int>{80});
    // The skin is stored as JSON text. QJsonObject keeps its keys sorted and would put mode first,
    // so the order seen here is part of the stored format.
    EXPECT_EQ(skinOf("n0000").toString(), R"({"skin_id":1,"mode":1})");
    EXPECT_EQ(skinOf("n0001").toString(), R"({"skin_id":2,"mode":1})");
    EXPECT_TRUE(flagSet());
    EXPECT_EQ(refreshes, 1);

    // Cleared so that the next check sees only requests of the second run, which the flag is
    // expected to stop.
    service->clearRequests();
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, deps()));
    EXPECT_TRUE(pageRequests().empty()) << "once per user";
}

TEST_F(SkinServiceTest, BackfillReadsEveryPageShape) {
    using Shape = local::SkinState::PageShape;
    for (Shape shape : {Shape::list, Shape::listTotal, Shape::data}) {
        // Without removing the flag, the second and third shapes would be skipped as already done.
        kv->remove(NoteSkinService::existingNoteSkinSyncStorageKey("u1"));
        service->clearRequests();
        skinState().pageShape = shape;
        // The notes stay from round to round, so they are added only once. 79 is one less than a
        // full page, which ends the reading after a single request.
        if (skinState().skinNotes.isEmpty()) {
            addNotes(79);
        }
        // Emptied again so that a skin found afterwards was written in this round. n0078 gets skin
        // 1, since 78 is divisible by 3.
        store().execute("UPDATE TABLE_NOTE_LIST SET skin = NULL");
        vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, deps()));
        EXPECT_EQ(pageRequests().size(), 1u) << "79 notes: one page (shape " << int(shape) << ")";
        EXPECT_EQ(skinOf("n0078").toString(), R"({"skin_id":1,"mode":1})") << int(shape);
        EXPECT_TRUE(flagSet()) << int(shape);
    }
}

TEST_F(SkinServiceTest, BackfillGivesUpWithoutTheFlag) {
    // 85 notes need two pages, 80 and 5, so an error on page 2 comes after a full page was read.
    addNotes(85);
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(NoteSkinService::kNoPullRecorded, deps()));
    EXPECT_TRUE(pageRequests().empty()) << "no pull recorded yet";
    auto noUser = deps();
    noUser.userId = [] { return QString(); };
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, noUser));
    EXPECT_TRUE(pageRequests().empty());

    skinState().failPage = 2;
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, deps()));
    EXPECT_EQ(pageRequests().size(), 2u);
    // Without the flag the backfill can try again on a later run.
    EXPECT_FALSE(flagSet()) << "an error on page 2";
    EXPECT_TRUE(skinOf("n0000").isNull()) << "nothing written before every page was read";
    EXPECT_EQ(refreshes, 0);

    skinState().failPage.reset();
    // Now both pages arrive, and it is the write that fails. The flag and the refresh must wait
    // for a successful write, not just for complete reading.
    store().execute("DROP TABLE TABLE_NOTE_LIST");
    vorlen::test::runTask(NoteSkinService::getExistingNoteSkinList(1700000000, deps()));
    EXPECT_FALSE(flagSet()) << "the database update failed";
    EXPECT_EQ(refreshes, 0);
}

// A sign-out ends the session's store while a page is on its way: the answer then writes
// nothing and touches neither the gone store nor the page.
TEST_F(SkinServiceTest, BackfillEndsWhenTheStoreGoesMidPage) {
    addNotes(3);
    local::Behaviour later;
    // The delay keeps the answer on its way long enough to remove the store in between.
    later.delayMs = 300;
    service->setBehaviour(QStringLiteral("/v1/block"), later);
    // The task starts running at once and is kept without waiting for it, so the test can act
    // while it is suspended.
    QCoro::Task<> copying = NoteSkinService::getExistingNoteSkinList(1700000000, deps());
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !pageRequests().empty(); }));
    // The cache goes first because it uses the store.
    skins.reset();
    kv.reset();
    // The task must still come to an end and not hang. The note table exists throughout, so an
    // empty skin afterwards means that nothing was written.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return copying.isReady(); }));
    EXPECT_TRUE(skinOf("n0000").isNull()) << "nothing written for a gone session";
    EXPECT_EQ(refreshes, 0);
}

TEST(SkinBackfillPage, TotalMustBeAnIntegerAndOtherShapesAreEmptyPages) {
    auto body = [](const QJsonValue& data) { return QJsonObject{{"code", 200}, {"data", data}}; };
    // Next to a real list, a total that is text or a fraction is an error, not an empty page, so a
    // damaged answer does not pass for the last page.
    EXPECT_FALSE(
        NoteSkinService::unwrapDataList(body(QJsonObject{{"list", QJsonArray{1}}, {"total", "3"}})).ok());
    EXPECT_FALSE(
        NoteSkinService::unwrapDataList(body(QJsonObject{{"list", QJsonArray{1}}, {"total", 2.5}})).ok());
    // The total is looked at only when the list is an array: here it is the same bad "3", yet the
    // result is a valid empty page.
    EXPECT_TRUE(NoteSkinService::unwrapDataList(body(QJsonObject{{"list", "x"}, {"total", "3"}}))
                    .value()
                    .list.isEmpty());
    EXPECT_TRUE(NoteSkinService::unwrapDataList(body(7)).value().list.isEmpty());
    EXPECT_TRUE(NoteSkinService::unwrapDataList(QJsonValue(7)).value().list.isEmpty());
    // A bare array without the surrounding object is accepted as the list.
    EXPECT_EQ(NoteSkinService::unwrapDataList(QJsonArray{1, 2, 3}).value().list.size(), 3);
    // The total is passed on as sent, even when it is larger than the number of notes on the page.
    EXPECT_EQ(NoteSkinService::unwrapDataList(body(QJsonObject{{"list", QJsonArray{1, 2}}, {"total", 9}}))
                  .value()
                  .total,
              9);
}
