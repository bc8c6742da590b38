// Pushed and created notes merged into the shown list.
#include "foundation/event_names.h"
#include "notes_fixture.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/web_socket_data.h"

using namespace vorlen;
using notes::ElementEvent;

namespace {

// The favourite flag is left unset, so pushing such a note over a favourite takes the favourite
// away. Status 1 is the same value the stored notes carry.
ContentBean note(const QString& uid, qint64 created, qint64 top = 0) {
    ContentBean n;
    n.id = uid;
    n.unique_id = uid;
    n.userId = QStringLiteral("u1");
    n.type = QStringLiteral("text");
    n.status = 1;
    n.create_time = created;
    n.update_time = created;
    n.isTop = top;
    return n;
}

// A note without a unique_id appears as an empty string, so the result keeps the length and order
// of the list.
QStringList ids(const QList<ContentBean>& list) {
    QStringList out;
    for (const auto& n : list) {
        out.append(n.unique_id.value_or(QString()));
    }
    return out;
}

}  // namespace

class LiveChangesTest : public test::NotesTest {
protected:
    // The four stored notes set the order the tests rely on: the pinned note first, then the
    // others by falling creation time.
    void SetUp() override {
        NotesTest::SetUp();
        storeNote("pin", 1700000050, {{"is_top", 1}});
        storeNote("n30", 1700000030, {{"is_collect", 1}});
        storeNote("n20", 1700000020);
        storeNote("n10", 1700000010);
        controller->refreshPage();
        ASSERT_EQ(ids(controller->contentList()), (QStringList{"pin", "n30", "n20", "n10"}));
        // The listener captures the fixture, so its id is kept for TearDown to remove it. Left on
        // the bus it would write into a fixture that no longer exists.
        relateId = eventBus().on("relatePageUpdate", [this](const QVariant& v) {
            related.append(v.value<QJsonObject>().value("unique_id").toString());
        });
    }
    void TearDown() override {
        eventBus().off("relatePageUpdate", relateId);
        NotesTest::TearDown();
    }
    // This feeds a note in the way the socket would, wrapped as sync data, and so runs the
    // controller's own merge without a connection.
    void push(const ContentBean& n) {
        controller->handleReceivedData(
            SocketListenData{SocketDataType::note, QVariant::fromValue(SyncNote{n}), {}});
    }
    QStringList related;
    EventBus::ListenerId relateId{};
};

TEST_F(LiveChangesTest, PushedEditReplacesInPlaceAndAnnounces) {
    // The creation time equals that of the shown note, so the position stays and only the content
    // changes.
    ContentBean edited = note("n20", 1700000020);
    edited.searchStr = QStringLiteral("changed");
    push(edited);
    EXPECT_EQ(ids(controller->contentList()), (QStringList{"pin", "n30", "n20", "n10"}));
    EXPECT_EQ(controller->contentList()[2].searchStr, "changed");
    EXPECT_EQ(related, QStringList{"n20"});
}

TEST_F(LiveChangesTest, DeletedOrRecycledNotesLeaveTheList) {
    for (qint64 status : {-1, 2}) {
        // The list is reloaded for each status so that the second round does not start from the
        // list the first one shortened.
        controller->refreshPage();
        ContentBean gone = note("n20", 1700000020);
        gone.status = status;
        push(gone);
        EXPECT_EQ(ids(controller->contentList()), (QStringList{"pin", "n30", "n10"})) << status;
    }
}

TEST_F(LiveChangesTest, UnfavouritingInFavouritesViewRemovesIt) {
    controller->itemCallBack(ElementEvent::needBtn);
    // The test waits for the favourites list to appear, as the push must meet that view and not
    // the previous list.
    ASSERT_TRUE(test::waitUntil([&] { return ids(controller->contentList()) == QStringList{"n30"}; }));
    push(note("n30", 1700000030));  // favourite flag 0
    EXPECT_TRUE(controller->contentList().isEmpty());
}

TEST_F(LiveChangesTest, NewNotesGoToTheirSortedPlace) {
    // Pinned notes are sorted among themselves first: newpin at 40 goes behind pin at 50 but ahead
    // of the unpinned n30. n25 then falls between n30 and n20.
    push(note("newpin", 1700000040, 1));
    push(note("n25", 1700000025));
    EXPECT_EQ(ids(controller->contentList()), (QStringList{"pin", "newpin", "n30", "n25", "n20", "n10"}));
}

TEST_F(LiveChangesTest, PushOlderThanTheLastShownNoteIsNotInserted) {
    // The last shown note was created at 1700000010 and this one nine seconds earlier. It would
    // belong below the end of the list, so it is left for later loading.
    push(note("old", 1700000001));
    EXPECT_FALSE(ids(controller->contentList()).contains("old"));
}

TEST_F(LiveChangesTest, TopFlagChangeReloadsAndPortraitPushAnnounces) {
    // The row goes straight into the table, so the page can learn of it only through the reload
    // that upPageList triggers.
    storeNote("fresh", 1700000060);
    controller->handleReceivedData(
        SocketListenData{SocketDataType::note, QVariant::fromValue(ListenData::upPageList), {}});
    EXPECT_TRUE(ids(controller->contentList()).contains("fresh"));
    int portraits = 0;
    const auto id = eventBus().on("showUserPortrait", [&](const QVariant&) { ++portraits; });
    controller->handleReceivedData(
        SocketListenData{SocketDataType::userPortrait, QVariant(QJsonObject{}), {}});
    // The listener refers to a local counter and has to be off the bus before the test returns.
    eventBus().off("showUserPortrait", id);
    EXPECT_EQ(portraits, 1);
}

TEST_F(LiveChangesTest, CreatedNoteMatchesSearchWordsAndTypeFilters) {
    // One of the two words is enough, in any letter case: "t" matches alpha in its search text and
    // "f" matches report in the name of its attachment. "z" has neither word and stays out.
    controller->setSearchBoxText("Alpha report");
    // The controller asks for the online state through a callback, so changing this flag affects
    // the reload that follows.
    isOnline = false;
    controller->refreshPage();
    ContentBean byText = note("t", 1700000070);
    byText.searchStr = QStringLiteral("an ALPHA day");
    ContentBean byFile = note("f", 1700000071);
    byFile.attachment = MediaList{Media{.name = QStringLiteral("Report.pdf")}};
    ContentBean neither = note("z", 1700000072);
    neither.searchStr = QStringLiteral("nothing");
    for (const auto& n : {byText, byFile, neither}) {
        controller->insertCreatedNoteIfVisible(n);
    }
    EXPECT_TRUE(ids(controller->contentList()).contains("t"));
    EXPECT_TRUE(ids(controller->contentList()).contains("f"));
    EXPECT_FALSE(ids(controller->contentList()).contains("z"));

    ContentBean link = note("l", 1);
    link.type = QStringLiteral("link");
    // A link note is sorted by the source type of its attachment: 4 counts as video and 3 as voice
    // or audio.
    link.attachment = MediaList{Media{.sourceType = 4}};
    EXPECT_TRUE(notes::ContentController::matchesBlockTypes(link, {"video", "textAndVideo"}));
    EXPECT_FALSE(notes::ContentController::matchesBlockTypes(link, {"voice", "audio"}));
    link.attachment = MediaList{Media{.sourceType = 3}};
    EXPECT_TRUE(notes::ContentController::matchesBlockTypes(link, {"voice", "audio"}));
}

TEST_F(LiveChangesTest, BusEventsReachTheControllerUntilClosed) {
    controller->onInit();
    // The pull started by onInit has to end first, so that it cannot disturb the list or the
    // request count checked later.
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isPulling(); }));
    // This note is newer than n20 but must not appear after the event, which shows that only the
    // named note is read again and not the whole list.
    storeNote("resent", 1700000040);
    emitEvent(bus::offdataUpdataSuccess, QStringLiteral("n20"));  // shown: re-read in place
    EXPECT_EQ(ids(controller->contentList()), (QStringList{"pin", "n30", "n20", "n10"}));
    controller->onClose();
    // Requests are compared with the count taken right after closing, because onInit has already
    // pulled.
    const size_t before = service->requestsTo("/v1/pull/block").size();
    emitEvent(bus::updateAppData);
    EXPECT_EQ(service->requestsTo("/v1/pull/block").size(), before) << "a closed page pulls nothing";
}
