/*
 * Checks what OfflineData reads from the store to build an upload: first which notes wait, then
 * the tags, files and quotes that go with one note. The tests put rows in by plain SQL, differing
 * in user, upload state or action, and compare what comes back. The user is not passed in: the
 * readers go by the one installed in DbCurrentUser, which is u1 until a test installs another.
 */
#include "db/offline/offline_data.h"
#include "store_fixture.h"
#include "support/fake_clock.h"

using namespace vorlen;
using vorlen::db::OfflineData;

namespace {

class OfflineAssemblyTest : public test::StoreTest {
protected:
    void note(const QString& uid, const QString& user, const QVariant& upload, const QVariant& noteStatus,
              const QVariant& vault) {
        ASSERT_TRUE(store()
                        .execute("INSERT INTO TABLE_NOTE_LIST (id, unique_id, userId, type, status, content, "
                                 "isUploadSuccess, noteStatus, is_vault, is_archive, is_top) "
                                 "VALUES (?, ?, ?, '1', 1, '[]', ?, ?, ?, 0, 0)",
                                 {uid, uid, user, upload, noteStatus, vault})
                        .ok());
    }
    void link(const QString& uid, const QString& user, const QString& name, int action) {
        ASSERT_TRUE(
            store()
                .execute("INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId, action) VALUES (?, ?, ?, ?)",
                         {uid, name, user, action})
                .ok());
    }
    void file(const QString& uid, const QString& user, const QString& fileId, int action, qint64 size) {
        ASSERT_TRUE(
            store()
                .execute("INSERT INTO TABLE_NOTE_FILE (unique_id, userId, file_id, path, action, size) "
                         "VALUES (?, ?, ?, ?, ?, ?)",
                         {uid, user, fileId, "/files/" + fileId + ".png", action, size})
                .ok());
    }
    // Sorted, so the order of the read is left untested here. The sort is case-sensitive, which
    // puts editSent before edited.
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out.append(n.unique_id.value_or(""));
        }
        out.sort();
        return out;
    }
};

}  // namespace

// A new note (noteStatus 1) waits only at upload state 0, stored as text or number; a pending edit
// (noteStatus 2) waits at 1 as well. State 3 keeps both out. A NULL is_vault counts as outside the
// box.
TEST_F(OfflineAssemblyTest, ListsOnlyNewUnsentNotesAndPendingEditsOfTheSignedInUser) {
    note("plain", "u1", "0", 1, 0);
    note("nullVault", "u1", 0, 1, QVariant());
    note("failed", "u1", "3", 1, 0);
    note("uploading", "u1", "1", 1, 0);
    note("edited", "u1", "0", 2, 0);
    note("editSent", "u1", "1", 2, 0);  // its send never answered: the program went meanwhile
    note("editRefused", "u1", "3", 2, 0);
    note("vault", "u1", "0", 1, 1);
    note("theirs", "u2", "0", 1, 0);
    EXPECT_EQ(ids(OfflineData::findNoteData()), (QStringList{"editSent", "edited", "nullVault", "plain"}));
    EXPECT_EQ(ids(OfflineData::findNoteData(true)), QStringList{"vault"});
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>("u2", 2));
    EXPECT_EQ(ids(OfflineData::findNoteData()), QStringList{"theirs"});
}

TEST_F(OfflineAssemblyTest, PartsTakeOnlyAddedOrRemovedRowsOfTheUser) {
    test::ScopedFakeClock fake;
    // The clock is in milliseconds: 1710000000500 / 1000 gives the create_time 1710000000 expected
    // below, cut and not rounded up.
    fake.clock.setNow(1'710'000'000'500);
    link("n", "u1", "added", 1);
    link("n", "u1", "removed", 2);
    link("n", "u1", "kept", 0);
    link("n", "u1", "odd", 3);
    link("n", "u2", "theirs", 1);
    const auto tags = OfflineData::getTagList("n");
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0].value("name").toString(), "added");
    EXPECT_EQ(tags[0].value("create_time").toInteger(), 1'710'000'000);
    EXPECT_EQ(tags[0].value("userId").toString(), "u1");
    EXPECT_EQ(tags[1].value("action").toInt(), 2);
    // QJsonObject returns its keys sorted, so this compares the exact set: one key more or fewer
    // fails.
    EXPECT_EQ(tags[0].keys(), (QStringList{"action", "create_time", "name", "unique_id", "userId"}));

    file("n", "u1", "f1", 1, 10);
    file("n", "u1", "f2", 2, 20);
    file("n", "u1", "f3", 0, 30);
    file("n", "u1", "f4", 3, 40);
    file("n", "u2", "f5", 1, 50);
    ContentBean inMemory;
    Media bigger;
    bigger.id = QStringLiteral("f1");
    bigger.size = 999;
    Media stranger;
    stranger.id = QStringLiteral("zz");
    stranger.size = 5;
    // Sizes are matched by id: f1 takes 999 over its stored 10. zz has no row in the table and is
    // not added, so the list stays at f1 and f2.
    inMemory.attachment = MediaList{bigger, stranger};
    const MediaList media = OfflineData::getImageLsit("n", inMemory);
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].id.value_or(""), "f1") << "the id comes from file_id, not the row key";
    EXPECT_EQ(media[0].size, 999) << "the size of the note in memory wins";
    // The row stores no name; f1.png is the last part of its path, /files/f1.png.
    EXPECT_EQ(media[0].name.value_or(""), "f1.png");
    EXPECT_EQ(media[1].id.value_or(""), "f2");
    EXPECT_EQ(media[1].size, 20) << "no match: the row's own size";

    ASSERT_TRUE(
        store()
            .execute("INSERT INTO TABLE_NOTE_QUOTE (title, unique_id, quote_unique_id, userId, action) "
                     "VALUES ('t', 'n', 'q', 'u1', 0), ('x', 'n', 'q2', 'u2', 0)")
            .ok());
    // Unlike tags and files, a quote with action 0 is listed; only u2's row drops out.
    const auto quotes = OfflineData::findQuoteData("n");
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_EQ(quotes[0].value("quote_unique_id").toString(), "q");
}
