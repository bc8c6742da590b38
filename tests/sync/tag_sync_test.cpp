/*
 * Tests how tag changes travel between the local store and the server. TagSyncTest feeds pushed
 * manage, rename, merge and delete models straight into SyncOperate, then reads the tag rows, the
 * notes and the rows linking the two. TagQueueTest adds the outgoing side: TagSyncUtil pulls the
 * server's tags over HTTP, and TagOfflineSync replays unsent rows through TagSendSync over the
 * socket. The last test checks reconcile alone, as a function of a local and a pulled list.
 */
#include <gtest/gtest.h>

#include "db/tag_operations.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/http/dio_manager.h"
#include "local_service/routes/folder_state.h"
#include "sync/handlers/sync_operate.h"
#include "sync/handlers/tag_offline_sync.h"
#include "sync/handlers/tag_rows.h"
#include "sync/handlers/tag_send_sync.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync_store_fixture.h"

using namespace vorlen;

namespace {

// Gives note content as JSON ops, one tag op per name and then a plain text op. For the single
// name a it is [{"attributes":{"type":"tag"},"insert":"#a"},{"insert":"text\n"}]. An empty list
// still yields the text op, which is how the tests make a note whose text holds no tag.
QString ops(const QStringList& tags) {
    QJsonArray a;
    for (const QString& t : tags) {
        a.append(QJsonObject{{"insert", "#" + t}, {"attributes", QJsonObject{{"type", "tag"}}}});
    }
    a.append(QJsonObject{{"insert", "text\n"}});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

}  // namespace

class TagSyncTest : public test::SyncStoreTest {
protected:
    // The defaults describe a tag in step with the server: sent, with no change pending. A
    // sendState of 0 marks a row still to be sent, and action picks the request the replay makes
    // for it: 1 goes out as delete_tag, 2 and 3 as manager_tag, 4 as update_tag. original holds
    // the name the server still knows while a rename waits.
    void addTag(const QString& name, int sendState = 2, int action = 0, qint64 updateTime = 100,
                const QString& original = {}) {
        ASSERT_TRUE(store()
                        .insert("TABLE_TAG_LIST", {{"name", name},
                                                   {"userId", "u1"},
                                                   {"update_time", QString::number(updateTime)},
                                                   {"create_time", "1"},
                                                   {"status", "1"},
                                                   {"action", action},
                                                   {"is_pinned", 0},
                                                   {"is_deleted", 0},
                                                   {"sort", 0},
                                                   {"original_name", original},
                                                   {"sendState", sendState}})
                        .ok());
    }
    // Writes a tagged note in the places the sync code keeps in agreement: the ops in content, the
    // JSON list in tags and one link row per name. It adds no row to TABLE_TAG_LIST, so a test can
    // have a note whose tag is unknown here, and it leaves update_time unset.
    void addTaggedNote(const QString& uid, const QStringList& tags) {
        ASSERT_TRUE(
            store()
                .execute(
                    "INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, status, content, tags, type) "
                    "VALUES (?, ?, 'u1', 1, ?, ?, 'text')",
                    {uid, uid, ops(tags),
                     QString::fromUtf8(
                         QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact))})
                .ok());
        for (const QString& t : tags) {
            ASSERT_TRUE(
                store()
                    .insert(
                        "TABLE_BLOCK_TAG",
                        {{"unique_id", uid}, {"name", t}, {"userId", "u1"}, {"action", 0}, {"status", "0"}})
                    .ok());
        }
    }
    std::optional<TagList> tag(const QString& name) {
        const auto rows = tag_rows::byName(name, "u1");
        return rows.isEmpty() ? std::nullopt : std::optional<TagList>(rows.first());
    }
    // A missing note reads as an empty ContentBean, for which inserts() is empty too. Checks that
    // a note has no tags therefore stand beside one of its status or its text.
    ContentBean note(const QString& uid) {
        const auto notes = tag_rows::notes({uid}, "u1");
        return notes.isEmpty() ? ContentBean{} : notes.first();
    }
    QStringList inserts(const ContentBean& n) {
        QStringList out;
        for (const auto& op : n.content.value_or(ContentList{})) {
            if (op.attributes.type == ElementType::tag) {
                out << op.insert.value_or("");
            }
        }
        return out;
    }
    // Sorted because the query sets no order. Links count whatever their action, and a failed
    // query reads as no links.
    QStringList linkNames(const QString& uid) {
        QStringList out;
        for (const auto& r : store().findOne("TABLE_BLOCK_TAG", {{"unique_id", uid}}).value_or(db::Rows{})) {
            out << r.value("name").toString();
        }
        out.sort();
        return out;
    }
    // Filled through record(). It grows over a whole test, so its size and order tell which pushes
    // reported a change and of what kind.
    QList<SocketDataType> kinds;
    SyncOperate::Changed record() {
        return [this](SocketDataType t) { kinds << t; };
    }
};

TEST_F(TagSyncTest, ManagePushUpdatesPendingRenameOrInsertsTag) {
    // A rename from old to new that has not been sent yet. The push still uses the old name, so
    // the row is found through original_name; it takes the pushed pin and comes out in step, with
    // action 0.
    addTag("new", 0, 4, 100, "old");
    bool done = false;
    TagManagerSyncModel push;
    push.name = "old";
    push.is_pinned = 1;
    push.update_time = 500;
    SyncOperate::instance().tagManagerSync(push, [&] { done = true; });
    ASSERT_TRUE(tag("new"));
    EXPECT_EQ(tag("new")->action, 0);
    EXPECT_EQ(tag("new")->sendState, UploadStatusType::syncSuccess);
    EXPECT_EQ(tag("new")->is_pinned, 1);
    EXPECT_TRUE(done);

    TagManagerSyncModel fresh;
    fresh.name = "fresh";
    fresh.is_deleted = 1;
    SyncOperate::instance().tagManagerSync(fresh, [] {});
    ASSERT_TRUE(tag("fresh"));
    EXPECT_EQ(tag("fresh")->action, 2);
    EXPECT_EQ(tag("fresh")->is_deleted, 1);
    EXPECT_EQ(tag("fresh")->sendState, UploadStatusType::syncSuccess);
}

TEST_F(TagSyncTest, RenamePushRewritesNotesOrRebuildsLinksFromBlockContent) {
    addTag("a");
    addTaggedNote("n1", {"a"});
    auto rename = TagRenameSyncModel::fromJson(QJsonObject{{"old_name", "a"}, {"new_name", "b"}});
    ASSERT_TRUE(rename.ok());
    SyncOperate::instance().tagRenameSync(rename.value(), 900, record());
    EXPECT_FALSE(tag("a"));
    ASSERT_TRUE(tag("b"));
    EXPECT_EQ(inserts(note("n1")), QStringList{"#b"});
    EXPECT_EQ(note("n1").update_time, 900);
    EXPECT_EQ(linkNames("n1"), QStringList{"b"});

    // No row and no links: the pushed contents replace the notes and their links are rebuilt.
    addTaggedNote("n2", {});
    addTaggedNote("n3", {});
    // The server's finished text for both notes. The name y has no row or link here to lead to
    // them, so block_content is the sole route.
    const QJsonArray newContent = QJsonDocument::fromJson(ops({"z"}).toUtf8()).array();
    auto fromServer = TagRenameSyncModel::fromJson(QJsonObject{
        {"old_name", "y"},
        {"new_name", "z"},
        {"block_content", QJsonArray{QJsonObject{{"unique_id", "n2"}, {"content", newContent}},
                                     QJsonObject{{"unique_id", "n3"}, {"content", newContent}}}}});
    ASSERT_TRUE(fromServer.ok());
    SyncOperate::instance().tagRenameSync(fromServer.value(), 0, record());
    EXPECT_EQ(tag("z")->action, 4);
    EXPECT_EQ(inserts(note("n3")), QStringList{"#z"});
    EXPECT_EQ(linkNames("n2"), QStringList{"z"});

    // Nothing here matches q and no contents are sent, so no note changes and the push reports tag
    // alone, against noteAndTag for the two before it.
    auto bare = TagRenameSyncModel::fromJson(QJsonObject{{"old_name", "q"}, {"new_name", "r"}});
    SyncOperate::instance().tagRenameSync(bare.value(), 0, record());
    EXPECT_EQ(kinds, (QList<SocketDataType>{SocketDataType::noteAndTag, SocketDataType::noteAndTag,
                                            SocketDataType::tag}));
}

// A link left from an earlier text (the tag was typed away, its link not yet settled) makes the
// pushed rename or merge reach a note whose text it does not change: the server gave that note no
// new time, so neither does this program; a note the push names, or whose text it rewrites here,
// takes the push's time.
TEST_F(TagSyncTest, ARenameOrMergePushReachingANoteThroughAStaleLinkLeavesItsTime) {
    struct Case {
        const char* name;
        QJsonObject push;
    };
    const Case cases[] = {
        {"rename", QJsonObject{{"old_name", "a"}, {"new_name", "c"}}},
        {"merge", QJsonObject{{"old_name", QJsonArray{"a", "b"}}, {"new_name", "c"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty tables, or the second would meet the first one's rewritten
        // notes and its tag c.
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_NOTE_LIST").ok());
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_BLOCK_TAG").ok());
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_TAG_LIST").ok());
        addTag("a");
        addTag("b");
        // Three ways to be reached: tagged has the name in its text, stale has just a link to it,
        // and named has just a link but is listed in the push.
        addTaggedNote("tagged", {"a"});
        addTaggedNote("stale", {});
        addTaggedNote("named", {});
        ASSERT_TRUE(
            store()
                .insert(
                    "TABLE_BLOCK_TAG",
                    {{"unique_id", "stale"}, {"name", "a"}, {"userId", "u1"}, {"action", 2}, {"status", "0"}})
                .ok());
        ASSERT_TRUE(
            store()
                .insert(
                    "TABLE_BLOCK_TAG",
                    {{"unique_id", "named"}, {"name", "a"}, {"userId", "u1"}, {"action", 2}, {"status", "0"}})
                .ok());
        // Set for all notes after the inserts, so 900 later on means the push stamped the note and
        // 800 that it left the time alone.
        ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET update_time = 800").ok());
        QJsonObject push = c.push;
        push.insert("block_content", QJsonArray{QJsonObject{{"unique_id", "named"}}});
        auto model = TagRenameSyncModel::fromJson(push);
        ASSERT_TRUE(model.ok());
        SyncOperate::instance().tagRenameSync(model.value(), 900, record());
        EXPECT_EQ(note("stale").update_time, 800) << "its text did not change";
        EXPECT_EQ(note("named").update_time, 900) << "the server rewrote it";
        EXPECT_EQ(note("tagged").update_time, 900);
        EXPECT_EQ(inserts(note("tagged")), QStringList{"#c"});
    }
}

TEST_F(TagSyncTest, MergePushLeavesEachNameOnce) {
    addTag("a");
    addTag("b");
    addTaggedNote("n1", {"a", "b"});
    auto merge =
        TagRenameSyncModel::fromJson(QJsonObject{{"old_name", QJsonArray{"a", "b"}}, {"new_name", "c"}});
    SyncOperate::instance().tagRenameSync(merge.value(), 0, record());
    const ContentBean n = note("n1");
    // Both ops are rewritten in place, so the text shows #c twice, while the tags list and the
    // links hold the name once.
    EXPECT_EQ(inserts(n), (QStringList{"#c", "#c"}));
    EXPECT_EQ(n.tags.value_or(QStringList{}), QStringList{"c"});
    EXPECT_EQ(linkNames("n1"), QStringList{"c"});
    EXPECT_FALSE(tag("a"));
    EXPECT_TRUE(tag("c"));
    EXPECT_EQ(kinds, QList<SocketDataType>{SocketDataType::noteAndTag});

    // Neither name is known here and no contents come along, so nothing is reported and the count
    // stays at 1. A plain rename in the same position does report tag.
    auto none =
        TagRenameSyncModel::fromJson(QJsonObject{{"old_name", QJsonArray{"x", "y"}}, {"new_name", "c"}});
    SyncOperate::instance().tagRenameSync(none.value(), 0, record());
    EXPECT_EQ(kinds.size(), 1);
}

// A merge pushed to a program that never held the merged names' rows (they were made while it was
// away) still takes the text of the notes it names, as the server did, linked to the target: with
// the target's own row here and with no row at all.
TEST_F(TagSyncTest, AMergePushRewritesTheNamedNotesOfAProgramWithoutTheMergedRows) {
    for (const bool targetRow : {true, false}) {
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_TAG_LIST", {}).ok());
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_BLOCK_TAG", {}).ok());
        ASSERT_TRUE(store().execute("DELETE FROM TABLE_NOTE_LIST", {}).ok());
        kinds.clear();
        if (targetRow) {
            addTag("a");
        }
        addTaggedNote("n1", {"b"});
        const QJsonArray sent = QJsonDocument::fromJson(ops({"a"}).toUtf8()).array();
        // The target a is also one of the merged names. The note's text, tags list and link all go
        // from b to a through the content sent with the push, with or without a row for a.
        auto merge = TagRenameSyncModel::fromJson(
            QJsonObject{{"old_name", QJsonArray{"a", "b"}},
                        {"new_name", "a"},
                        {"block_content", QJsonArray{QJsonObject{{"unique_id", "n1"}, {"content", sent}}}}});
        ASSERT_TRUE(merge.ok());
        SyncOperate::instance().tagRenameSync(merge.value(), 900, record());
        EXPECT_EQ(inserts(note("n1")), QStringList{"#a"}) << targetRow;
        EXPECT_EQ(note("n1").tags.value_or(QStringList{}), QStringList{"a"}) << targetRow;
        EXPECT_EQ(linkNames("n1"), QStringList{"a"}) << targetRow;
        EXPECT_EQ(note("n1").update_time, 900) << targetRow;
        EXPECT_EQ(kinds, QList<SocketDataType>{SocketDataType::noteAndTag}) << targetRow;
    }
}

// A delete push rewrites the notes the deleting program sent ("block_content"), as the server
// did, and only those: a note the deleting program did not hold yet (just made elsewhere with the
// tag) keeps its tag on the server, so it keeps it here too.
TEST_F(TagSyncTest, DeletePushKeepsOrRecyclesTheNotesItNames) {
    addTag("keep");
    addTag("drop");
    addTag("other");
    addTaggedNote("k", {"keep"});
    addTaggedNote("fresh", {"keep"});
    addTaggedNote("d", {"drop", "other"});
    addTaggedNote("gone", {});  // its tag already taken out by an earlier push of the same change
    const auto named = [](const QStringList& ids) {
        QJsonArray out;
        for (const QString& id : ids) {
            out.append(QJsonObject{{"unique_id", id}});
        }
        return out;
    };
    // With is_only_delete at 1 the tag goes and its notes stay: k keeps status 1, and its tag op
    // turns into plain text. The push brings no content, so that text comes from this device's own
    // copy.
    auto keep = TagDeleteSyncModel::fromJson(
        QJsonObject{{"is_only_delete", 1}, {"name", "keep"}, {"block_content", named({"k"})}});
    SyncOperate::instance().tagLinkBlockDelete(keep.value(), 0, record());
    EXPECT_FALSE(tag("keep"));
    EXPECT_EQ(note("k").status, 1);
    EXPECT_TRUE(inserts(note("k")).isEmpty());
    EXPECT_EQ(inserts(note("fresh")), QStringList{"#keep"}) << "a note the deletion does not name";
    EXPECT_EQ(note("fresh").status, 1);
    // A kept note keeps the tag's text, as the deleting device kept it (and the server stored
    // it); removed here, this device's copy would never read as the others do.
    const auto plain = [&](const QString& uid) {
        QStringList out;
        // Reads text ops alone, so a tag name found here has left its tag op. contains() on the
        // list matches a whole entry, which means the op reads keep, without the #.
        for (const auto& op : note(uid).content.value_or(ContentList{})) {
            if (op.attributes.type == ElementType::text) {
                out << op.insert.value_or("");
            }
        }
        return out;
    };
    EXPECT_TRUE(plain("k").contains("keep")) << plain("k").join('|').toStdString();
    // A second program deletes the same name, naming the new note: this program holds no row of
    // the tag any more, and still rewrites the note as the server did.
    auto again = TagDeleteSyncModel::fromJson(
        QJsonObject{{"is_only_delete", 1}, {"name", "keep"}, {"block_content", named({"fresh"})}});
    SyncOperate::instance().tagLinkBlockDelete(again.value(), 0, record());
    EXPECT_TRUE(inserts(note("fresh")).isEmpty());
    EXPECT_TRUE(plain("fresh").contains("keep")) << plain("fresh").join('|').toStdString();

    // With is_only_delete at 0 the named notes are recycled, which shows as status 2, and the
    // tag's text is dropped too. The note gone has neither tag nor link and is still recycled,
    // because being named is enough.
    auto both = TagDeleteSyncModel::fromJson(QJsonObject{{"is_only_delete", 0},
                                                         {"name", QJsonArray{"drop", "other"}},
                                                         {"block_content", named({"d", "gone"})}});
    SyncOperate::instance().tagLinkBlockDelete(both.value(), 0, record());
    for (const char* uid : {"d", "gone"}) {
        EXPECT_EQ(note(uid).status, 2) << uid;
        EXPECT_TRUE(inserts(note(uid)).isEmpty()) << uid;
    }
    EXPECT_FALSE(plain("d").contains("drop"));
    EXPECT_FALSE(tag("other"));

    // A name that is neither text nor a list reports nothing: kinds stays at 3, one entry for each
    // deletion above.
    auto odd = TagDeleteSyncModel::fromJson(QJsonObject{{"is_only_delete", 1}, {"name", 5}});
    SyncOperate::instance().tagLinkBlockDelete(odd.value(), 0, record());
    EXPECT_EQ(kinds.size(), 3);
}

class TagQueueTest : public TagSyncTest {
protected:
    // The parts are built in order of dependence: send writes to the connected socket, replay
    // resends through send, and pull fetches over HTTP and then hands over to replay. The base
    // SetUp has to come first, as it provides the service and the socket.
    void SetUp() override {
        TagSyncTest::SetUp();
        dio = std::make_unique<DioManager>(service->baseUrl() + "/");
        send = std::make_unique<TagSendSync>(*util);
        replay = std::make_unique<TagOfflineSync>(*send);
        pull = std::make_unique<TagSyncUtil>(*dio, *replay, [] { return true; });
    }
    // Replaces the server's tags with t0 up to t(count-1). The default time of 200 is later than
    // addTag's 100, so a served tag is newer than a local one unless a test says otherwise.
    void serveTags(int count, qint64 time = 200) {
        auto& st = service->state<local::TagServiceState>();
        st.tags.clear();
        for (int i = 0; i < count; ++i) {
            vl_user_tag::VlUserTag::VlUserTagItem item;
            item.set_name(QStringLiteral("t%1").arg(i).toStdString());
            item.set_update_time(time);
            st.tags.push_back(item);
        }
    }
    std::unique_ptr<DioManager> dio;
    std::unique_ptr<TagSendSync> send;
    std::unique_ptr<TagOfflineSync> replay;
    std::unique_ptr<TagSyncUtil> pull;
};

TEST_F(TagQueueTest, OfflineTagSurvivesThePullAndIsSent) {
    // Neither row is on the server. offline has an unsent change, so the pull must not take its
    // absence there as a deletion; gone was already sent, so its absence means the server no
    // longer has it.
    addTag("offline", 0, 2);
    addTag("gone", 2, 0);
    serveTags(2);
    int done = 0;
    test::runTask(pull->initTagList(1, [&] { ++done; }));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(tag("t0"));
    EXPECT_FALSE(tag("gone"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return tag("offline") && tag("offline")->sendState == UploadStatusType::uploadSuccess; }));
    EXPECT_EQ(tag("offline")->action, 0);
    EXPECT_EQ(sock->framesOf("manager_tag").size(), 1);
}

TEST_F(TagQueueTest, UnansweredOrRefusedSendsLeaveTheRow) {
    addTag("del", 0, 1);
    addTag("pin", 0, 3);
    sock->answers["delete_tag"] = {-1, "", 0, false, {}};
    sock->answers["manager_tag"] = {500, "", 0, false, {}};
    replay->syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] {
        return sock->framesOf("delete_tag").size() == 1 && sock->framesOf("manager_tag").size() == 1;
    }));
    // Both answers have come back and been handled.
    ASSERT_TRUE(test::waitUntil([&] { return util->pendingCount() == 0; }, 15000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tag("del"));
    EXPECT_EQ(tag("pin")->sendState, UploadStatusType::notUpload);  // a refused pin changes nothing
    // This row has no action to send, so its state is settled within the call and checked without
    // waiting for an answer.
    addTag("plain", 3, 0);
    replay->syncTagOfflineData();
    EXPECT_EQ(tag("plain")->sendState, UploadStatusType::syncSuccess);
    // Back to the service's usual answers. The delete was left in the queue, so the next replay
    // sends it again, and its row goes once the answer accepts it.
    sock->answers.clear();
    replay->syncTagOfflineData();
    ASSERT_TRUE(test::waitUntil([&] { return !tag("del"); }));
}

TEST_F(TagQueueTest, OnePullAtATimeAndEveryPageBeforeDeleting) {
    serveTags(300);
    addTag("t299", 2, 0, 200);  // a synced tag on the second page
    // The first request is held for 50 ms, so the second initTagList call arrives while the first
    // pull is still running. It returns without a request of its own: 300 tags take two pages, and
    // two pulls would have made four requests.
    service->setBehaviour("/v1/pull/tag", local::Behaviour{.delayMs = 50, .times = 1});
    auto first = pull->initTagList(1, [] {});
    test::runTask(pull->initTagList(1, [] {}));
    test::runTask(std::move(first));
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size(), 2u);  // both pages of one pull
    // t299 is missing from page one, so deletions worked out before the last page would have
    // removed it.
    EXPECT_TRUE(tag("t299"));
    EXPECT_TRUE(tag("t0"));
}

TEST_F(TagQueueTest, AServerRepeatingPageOneEndsThePullWithoutDeleting) {
    serveTags(400);
    addTag("kept", 2, 0, 200);  // synced, not on the first page: must survive an incomplete pull
    auto& st = service->state<local::TagServiceState>();
    // Page two brings back names already seen. The pull stops there rather than asking on without
    // end, and since the list is incomplete it neither calls the callback nor deletes kept, which
    // the first page does not hold.
    st.repeatFirstPage = true;
    int done = 0;
    test::runTask(pull->initTagList(1, [&] { ++done; }));
    EXPECT_EQ(service->requestsTo("/v1/pull/tag").size(), 2u);  // the second page brought nothing new
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(tag("kept"));
    EXPECT_FALSE(pull->isRunning());
}

TEST_F(TagQueueTest, OnlyLocalMergesArePendingAndAFailedMergeIsReplayed) {
    addTag("a");
    addTag("b");
    addTag("c");  // in step (sent, no pending change)
    addTaggedNote("n1", {"a", "b"});
    auto pushed =
        TagRenameSyncModel::fromJson(QJsonObject{{"old_name", QJsonArray{"a", "b"}}, {"new_name", "c"}});
    SyncOperate::instance().tagRenameSync(pushed.value(), 0, [](SocketDataType) {});
    ASSERT_TRUE(tag("c"));
    EXPECT_EQ(tag("c")->sendState, UploadStatusType::uploadSuccess);  // nothing of it to send
    EXPECT_EQ(tag("c")->action, 0);

    // Two local merges into "c" whose sends are refused: both old names wait, for a rename replay.
    addTag("d");
    addTag("e");
    sock->answers["update_tag"] = {500, "", 0, false, {}};
    // The merge is stored locally first and sent after. Waiting for each refusal before the next
    // merge keeps the order, so c gathers d, then e.
    for (const QString& name : {QStringLiteral("d"), QStringLiteral("e")}) {
        ASSERT_TRUE(db::TagOperations::tagMerge({*tag(name)}, "c", "u1", {}, {}, false));
        int answered = 0;
        send->mergeTagSend({name}, "c", [&](const QStringList&, const SendResponseModel&) { ++answered; },
                           {});
        ASSERT_TRUE(test::waitUntil([&] { return answered == 1; }));
    }
    ASSERT_TRUE(tag("c"));
    // An unsent merge is held as a pending rename on the target's row: action 4, not uploaded,
    // with the merged names kept as its old names.
    EXPECT_EQ(tag("c")->action, 4);
    EXPECT_EQ(tag("c")->sendState, UploadStatusType::notUpload);
    EXPECT_EQ(TagSendSync::oldNamesOf(*tag("c")), QJsonArray({"d", "e"}));

    sock->answers.clear();
    replay->syncTagOfflineData();
    // Two refused sends and one replay make three frames. The replay covers both merges in a
    // single request, with d and e together in old_name.
    ASSERT_TRUE(test::waitUntil([&] { return sock->framesOf("update_tag").size() == 3; }));
    const QJsonObject request =
        QJsonDocument::fromJson(sock->framesOf("update_tag").last().value("request").toString().toUtf8())
            .object();
    EXPECT_EQ(request.value("old_name").toArray(), QJsonArray({"d", "e"}));
    EXPECT_EQ(request.value("new_name").toString(), "c");
    ASSERT_TRUE(test::waitUntil([&] { return tag("c")->sendState == UploadStatusType::uploadSuccess; }));
    EXPECT_TRUE(tag("c")->original_name.value_or("").isEmpty());
}

TEST_F(TagQueueTest, ARefusedPullReconcilesNothingButStillReplays) {
    addTag("synced", 2, 0);
    addTag("pending", 0, 2);
    // t0 is served and synced is not, so using the refused answer would show either way: t0
    // written or synced deleted. pending goes out all the same, since the replay does not depend
    // on the pull's success.
    serveTags(1);
    service->state<local::TagServiceState>().code = 500;
    int done = 0;
    test::runTask(pull->initTagList(1, [&] { ++done; }));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(tag("synced"));
    EXPECT_FALSE(tag("t0"));
    ASSERT_TRUE(test::waitUntil([&] { return sock->framesOf("manager_tag").size() == 1; }));
    EXPECT_FALSE(pull->isRunning());
}

TEST(TagReconcile, PendingAndSyncedRowsAgainstPulledTimes) {
    const auto make = [](const char* name, qint64 time, UploadStatusType state, qint64 id,
                         const char* original = "") {
        TagList t;
        t.id = id;
        t.name = QString::fromUtf8(name);
        t.update_time = time;
        t.sendState = state;
        t.original_name = QString::fromUtf8(original);
        return t;
    };
    // Local time against pulled time, row by row: pendingNew (300, 200) has an unsent change and
    // is left alone. syncedSame (200, 200) has nothing to update. syncedOld (100, 200) is
    // overwritten. renamed is unsent and pairs with serverName through original_name, so it is not
    // deleted and serverName is not added beside it. absent was synced and is not pulled, so it is
    // deleted.
    const QList<TagList> local{make("pendingNew", 300, UploadStatusType::notUpload, 1),
                               make("syncedSame", 200, UploadStatusType::uploadSuccess, 2),
                               make("syncedOld", 100, UploadStatusType::uploadSuccess, 3),
                               make("renamed", 300, UploadStatusType::notUpload, 4, "serverName"),
                               make("absent", 100, UploadStatusType::syncSuccess, 5)};
    const QList<TagList> pulled{make("pendingNew", 200, UploadStatusType::uploadSuccess, 0),
                                make("syncedSame", 200, UploadStatusType::uploadSuccess, 0),
                                make("syncedOld", 200, UploadStatusType::uploadSuccess, 0),
                                make("serverName", 200, UploadStatusType::uploadSuccess, 0),
                                make("brandNew", 200, UploadStatusType::uploadSuccess, 0)};
    const auto plan = TagSyncUtil::reconcile(local, pulled);
    EXPECT_EQ(plan.deletions, QStringList{"absent"});
    QStringList written;
    for (const auto& w : plan.writes) {
        written << w.name.value_or("") + ":" + QString::number(w.id.value_or(0));
    }
    // A write takes over the local row's id, so syncedOld goes back to row 3; brandNew has no
    // local row and keeps 0.
    EXPECT_EQ(written, (QStringList{"syncedOld:3", "brandNew:0"}));
}
