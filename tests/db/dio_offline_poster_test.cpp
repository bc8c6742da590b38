// The offline re-send through the application's own API client, against the local service.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include "foundation/event_bus.h"
#include "foundation/json_util.h"
#include "offline_service_fixture.h"

using namespace vorlen;
using vorlen::db::OfflineData;
using vorlen::db::RowMap;

using DioOfflinePosterTest = test::OfflineServiceTest;

// Follows two notes from the waiting state to the settled one and checks the events, the requests,
// the posted bodies and the stored rows in turn.
TEST_F(DioOfflinePosterTest, AcceptedNotesArePostedInOrderAndSettled) {
    waiting("n1", 1700000001);
    waiting("n2", 1700000002);
    QStringList succeeded;
    const auto id =
        eventBus().on("offdataUpdataSuccess", [&](const QVariant& v) { succeeded.append(v.toString()); });
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return succeeded.size() == 2; }));
    // The listener writes to a local list, so it is removed before that list goes out of scope.
    eventBus().off("offdataUpdataSuccess", id);
    EXPECT_EQ(succeeded, QStringList({"n1", "n2"}));
    const auto posts = service->requestsTo("/v1/block/upload-block");
    ASSERT_EQ(posts.size(), 2u);
    ASSERT_EQ(served().accepted.size(), 2);
    EXPECT_EQ(served().accepted[0].json.value("unique_id").toString(), "n1");
    EXPECT_EQ(served().accepted[1].json.value("unique_id").toString(), "n2");
    for (const auto& a : served().accepted) {
        // Writing the parsed body out again must give the very text that was sent, so this fixes
        // the spacing as well as the key order.
        EXPECT_EQ(a.body, json::compact(a.json)) << "keys sorted";
    }
    EXPECT_EQ(row("n1").value("isUploadSuccess").toString(), "2");
    EXPECT_EQ(row("n2").value("isUploadSuccess").toString(), "2");
    // Settled notes are no longer found as waiting, so another pass would not post them again.
    EXPECT_TRUE(OfflineData::findNoteData().isEmpty());
    expectNoTextInRecords();
}

TEST_F(DioOfflinePosterTest, LockedNoteGoesToTheEditEndpoint) {
    waiting("n1", 1700000001);
    // The key joins path and note id, so only the upload endpoint answers 423 (Locked) and the
    // edit endpoint stays free to accept the same note.
    served().scripted.insert("/v1/block/upload-block:n1", 423);
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return row("n1").value("isUploadSuccess").toString() == "2"; }));
    ASSERT_EQ(service->requestsTo("/v1/block/update-block").size(), 1u);
    // The refused upload does not count as accepted; the one entry is the edit request.
    ASSERT_EQ(served().accepted.size(), 1);
    EXPECT_EQ(served().accepted[0].path, "/v1/block/update-block");
    EXPECT_EQ(served().accepted[0].json.value("unique_id").toString(), "n1");
    expectNoTextInRecords();
}

TEST_F(DioOfflinePosterTest, ServerErrorAndTransportErrorKeepTheNoteWaiting) {
    waiting("n1", 1700000001);
    // This key has no path and names the note alone.
    served().scripted.insert("n1", 500);
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] { return !service->requestsTo("/v1/block/upload-block").empty(); }));
    // The wait for the request has to come first: before the upload starts nothing is in flight
    // either, and this condition would hold too early.
    ASSERT_TRUE(test::waitUntil([&] { return OfflineData::inFlight().isEmpty(); }));
    EXPECT_EQ(row("n1").value("isUploadSuccess").toString(), "0");
    EXPECT_EQ(row("n1").value("update_time").toLongLong(), 1700000001);

    // Nothing listens on a port that was just freed: the connection is refused.
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which is read before the socket is closed.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    pointClientAt(QStringLiteral("http://127.0.0.1:%1").arg(closed));
    // Remembers how many records exist, so that the checks below look only at those of the second
    // pass.
    const qsizetype before = records.size();
    test::runTask(OfflineData::uploadNewData());
    ASSERT_TRUE(test::waitUntil([&] {
        return OfflineData::inFlight().isEmpty() && records.mid(before).filter("executeAddWs").size() == 1;
    }));
    EXPECT_TRUE(records.mid(before).filter("executeAddWs").first().contains("retry:true"));
    EXPECT_EQ(row("n1").value("isUploadSuccess").toString(), "0");
    // Neither failure changes the stored time, so the note keeps its original timestamp for the
    // next attempt.
    EXPECT_EQ(row("n1").value("update_time").toLongLong(), 1700000001);
    EXPECT_EQ(OfflineData::findNoteData().size(), 1) << "still waiting for the next pass";
    EXPECT_TRUE(served().accepted.isEmpty());
    expectNoTextInRecords();
}
