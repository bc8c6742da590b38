/*
 * Runs pulled pages through NoteHelper::batchDisposeNote against a real store and reads the tables
 * back with plain SQL. A NoteBatch carries the notes to insert or upsert together with the tag,
 * file and quote rows that belong to them, and lastStats tells afterwards what the last batch
 * skipped or how many deletes it ran. The tests cover what is stored, what is skipped because it
 * is malformed or has a pending local edit, and how typed writes share the store with raw writes
 * and with a second connection.
 */
#include <SQLiteCpp/Database.h>

#include <QJsonArray>

#include <chrono>
#include <future>
#include <thread>

#include "db/db_action_helper.h"
#include "db/typed/note_helper.h"
#include "db/typed/vl_database.h"
#include "foundation/local_log.h"
#include "store_fixture.h"
#include "support/stored_note_row.h"

using namespace vorlen;
using vorlen::db::NoteBatch;
using vorlen::db::NoteHelper;
using vorlen::test::StoreTest;

namespace {

// The pin is given as text on purpose: the page test later finds these rows with is_pinned = 1, so
// the store has to end up with a number.
QJsonObject noteRow(const QString& uid) {
    QJsonObject row = test::storedNoteRow(uid);
    row.insert("is_pinned", "1");
    return row;
}

// Takes the first column of the first row and checks nothing, so the statement must be valid and
// must return a row. COUNT(*) does so even for an empty table.
int count(db::DBManager& m, const QString& sql) {
    return m.select(sql)->first().entries().first().second.toInt();
}

}  // namespace

TEST_F(StoreTest, TypedRowsReadByTheirKinds) {
    auto& m = store();
    // Both values are written in the type opposite to the one read back: the text '1' must come
    // out as the number 1, and the number 2 as the text "2". is_top is left out and still reads 0.
    m.execute("INSERT INTO TABLE_NOTE_LIST (unique_id, is_pinned, isUploadSuccess) VALUES ('a', '1', 2)");
    QString error;
    const auto rows = db::VLDatabase::instance().statements().select(db::NoteTables::noteList(),
                                                                     {{"unique_id", "a"}}, &error);
    ASSERT_TRUE(rows) << error.toStdString();
    const auto note = db::NoteListData::fromRow(rows->first());
    EXPECT_EQ(note.isPinned, 1);
    EXPECT_EQ(note.isUploadSuccess, QString("2"));
    EXPECT_EQ(note.isTop, 0);
    // An explicit NULL differs from a column left out: the typed select fails as a whole, and its
    // error names the column.
    m.execute("UPDATE TABLE_NOTE_LIST SET is_top = NULL");
    EXPECT_FALSE(db::VLDatabase::instance().statements().select(db::NoteTables::noteList(), {}, &error));
    EXPECT_TRUE(error.contains("is_top"));
    EXPECT_EQ(db::VLDatabase::getCurrentUserId(), "u1");
    // Without a current user the id is an empty string, not the last user's id.
    db::DbCurrentUser::install(nullptr);
    EXPECT_EQ(db::VLDatabase::getCurrentUserId(), "");
}

TEST_F(StoreTest, EmptyBatchIsFalseAndUntouched) {
    store();
    EXPECT_FALSE(NoteHelper::instance().batchDisposeNote({}));
    EXPECT_EQ(count(store(), "SELECT COUNT(*) FROM TABLE_NOTE_LIST"), 0);
}

TEST_F(StoreTest, PulledPageStoresNotesAndRelations) {
    auto& m = store();
    NoteBatch b;
    for (int i = 0; i < 3; ++i) {
        const QString uid = QStringLiteral("n%1").arg(i);
        // Every note gets one row in each relation table, so each of the four tables must hold
        // exactly three rows afterwards.
        b.insetList.append(noteRow(uid));
        b.tagRelationList.append(
            QJsonObject{{"unique_id", uid}, {"name", "t"}, {"userId", "u1"}, {"action", 0}, {"status", 1}});
        b.fileRelationList.append(
            QJsonObject{{"unique_id", uid}, {"type", 2}, {"size", 10}, {"file_id", "f"}, {"action", 0}});
        b.quoteRelationList.append(
            QJsonObject{{"unique_id", uid}, {"title", "q"}, {"quote_unique_id", "x"}, {"action", 0}});
    }
    // Drops whatever was recorded before, so the later emptiness check speaks for the batch alone.
    changes.clear();
    ASSERT_TRUE(NoteHelper::instance().batchDisposeNote(b));
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST"), 3);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_BLOCK_TAG"), 3);
    // The type went in as the number 2 and is matched as text here.
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_FILE WHERE type = '2'"), 3);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_QUOTE"), 3);
    EXPECT_EQ(
        count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE is_pinned = 1 AND type = '1' AND is_top = 0"),
        3);
    EXPECT_TRUE(changes.isEmpty()) << "typed writes announce nothing";

    // Upsert by auto_id replaces the whole row; missing columns fall back.
    const qint64 autoId = m.select("SELECT auto_id FROM TABLE_NOTE_LIST WHERE unique_id = 'n0'")
                              ->first()
                              .value("auto_id")
                              .toLongLong();
    NoteBatch up;
    // Only the key, the unique id and the user are given. n0 was stored with type '1', so reading
    // back an empty type shows that the old row was replaced and not merged; status falls back to
    // NULL and is_archive to 0.
    up.upsertList.append(QJsonObject{{"auto_id", autoId}, {"unique_id", "n0"}, {"userId", "u1"}});
    ASSERT_TRUE(NoteHelper::instance().batchDisposeNote(up));
    auto row = m.select("SELECT * FROM TABLE_NOTE_LIST WHERE auto_id = ?", {autoId})->first();
    EXPECT_EQ(row.value("content").toString(), "");
    EXPECT_EQ(row.value("type").toString(), "");
    EXPECT_TRUE(row.value("status").isNull());
    EXPECT_EQ(row.value("is_archive").toInt(), 0);
}

TEST_F(StoreTest, DeletionsAreChunkedAndScoped) {
    auto& m = store();
    // The same note id has a tag of each user and a file row of u2. The tag delete must spare u2's
    // tag, while the file delete takes the row whoever owns it.
    m.execute(
        "INSERT INTO TABLE_BLOCK_TAG (unique_id, name, userId) VALUES ('id7', 'a', 'u1'), ('id7', 'b', "
        "'u2')");
    m.execute("INSERT INTO TABLE_NOTE_FILE (unique_id, userId) VALUES ('id7', 'u2')");
    NoteBatch b;
    // 1201 ids are too many for one delete: they must take three statements. The file and quote
    // lists hold one id each and add one statement apiece, which makes the five expected below.
    for (int i = 0; i < 1201; ++i) {
        b.tagRelationDelList.append(QStringLiteral("id%1").arg(i));
    }
    b.fileRelationDelList = {"id7"};
    // No quote row matches this id. Deleting nothing is still a success and does not fail the
    // batch.
    b.quoteRelationDelList = {"none"};
    LogCapture logs;
    ASSERT_TRUE(NoteHelper::instance().batchDisposeNote(b));
    EXPECT_EQ(NoteHelper::instance().lastStats().deleteStatements, 3 + 1 + 1);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_BLOCK_TAG WHERE userId = 'u2'"), 1)
        << "only the user's tags";
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_BLOCK_TAG"), 1);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_FILE"), 0) << "attachments of any user";
    EXPECT_TRUE(logs.contains("删除笔记关系条数：0"));
}

TEST_F(StoreTest, MalformedNoteSkippedRestStored) {
    auto& m = store();
    NoteBatch b;
    // Three notes meet three fates: "good" is stored, "badkind" fails on its own column, and
    // "badquote" has a sound row but fails through its quote relation.
    b.insetList = {noteRow("good"), noteRow("badkind"), noteRow("badquote")};
    b.insetList[1].insert("status", "one");  // text in an integer column
    b.quoteRelationList.append(QJsonObject{{"unique_id", "badquote"}, {"quote_unique_id", "x"}});  // no title
    b.fileRelationList.append(QJsonObject{{"unique_id", "good"}, {"size", 1}});
    b.fileRelationList.append(QJsonObject{{"unique_id", "badquote"}, {"size", 1}});
    // A malformed note costs only itself, so the batch still returns true.
    ASSERT_TRUE(NoteHelper::instance().batchDisposeNote(b));
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST"), 1);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'good'"), 1);
    // Of the two file rows only the one of "good" remains. Storing the other would leave an
    // attachment without its note.
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_FILE"), 1)
        << "a skipped note's relation rows are skipped";
    EXPECT_EQ(NoteHelper::instance().lastStats().skippedMalformed.size(), 2);
}

TEST_F(StoreTest, PullNeverOverwritesPendingLocalChange) {
    auto& m = store();
    // noteStatus 2 stands for an edit not yet pushed. The pull must leave both this row and its
    // file row alone.
    m.insertNote("TABLE_NOTE_LIST", db::RowMap{{"unique_id", "p"},
                                               {"userId", "u1"},
                                               {"noteStatus", 2},
                                               {"searchStr", "local edit"},
                                               {"isUploadSuccess", 0}});
    m.insert("TABLE_NOTE_FILE", db::RowMap{{"unique_id", "p"}, {"action", 1}, {"userId", "u1"}});
    const qint64 autoId =
        m.select("SELECT auto_id FROM TABLE_NOTE_LIST")->first().value("auto_id").toLongLong();
    NoteBatch b;
    QJsonObject pulled = noteRow("p");
    // With the stored row's auto_id the pulled copy aims at exactly that row, so without the
    // pending check "local edit" would become "server copy".
    pulled.insert("auto_id", autoId);
    pulled.insert("searchStr", "server copy");
    b.upsertList = {pulled, noteRow("q")};
    // The page also asks to delete the file rows of p. Skipping the note must skip this deletion
    // too, hence the count of 1 below.
    b.fileRelationDelList = {"p"};
    ASSERT_TRUE(NoteHelper::instance().batchDisposeNote(b));
    EXPECT_EQ(m.select("SELECT searchStr FROM TABLE_NOTE_LIST WHERE unique_id = 'p'")
                  ->first()
                  .value("searchStr")
                  .toString(),
              "local edit");
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_FILE WHERE unique_id = 'p'"), 1);
    // The skip is per note: q comes from the same upsert list and is still stored.
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'q'"), 1);
    EXPECT_EQ(NoteHelper::instance().lastStats().skippedPendingLocal, QStringList{"p"});
}

TEST_F(StoreTest, RawWritesDuringTypedTransactionDoNotBlock) {
    auto& m = store();
    // Both inner writes run before the typed transaction commits. On a second connection they
    // would wait for the lock this very thread holds, so they have to join the open transaction.
    const db::DbResult r = db::VLDatabase::instance().transaction([&] {
        // A raw write from inside the typed transaction (a listener, say) shares the connection.
        const db::DbResult inner = m.insert("TABLE_TAG_LIST", db::RowMap{{"name", "x"}, {"userId", "u1"}});
        EXPECT_TRUE(inner.ok()) << inner.error().message.toStdString();
        EXPECT_TRUE(
            db::DBActionHelper::insert("TABLE_NOTE_LIST", db::RowMap{{"unique_id", "r"}, {"userId", "u1"}})
                .ok());
        // Returning success lets the transaction commit; the counts after it show that the raw
        // rows were kept.
        return db::DbResult::success();
    });
    EXPECT_TRUE(r.ok()) << r.error().message.toStdString();
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_TAG_LIST"), 1);
    EXPECT_EQ(count(m, "SELECT COUNT(*) FROM TABLE_NOTE_LIST"), 1);
}

// Another window commits an edit while the pull is about to write: the check of pending edits
// must see it, so the pulled copy never replaces it.
TEST_F(StoreTest, PullSeesAnEditAnotherWindowCommitsBeforeItsWrite) {
    auto& m = store();
    m.insertNote("TABLE_NOTE_LIST", db::RowMap{{"unique_id", "p"},
                                               {"userId", "u1"},
                                               {"noteStatus", 0},
                                               {"searchStr", "synced"},
                                               {"isUploadSuccess", 2}});
    const qint64 autoId =
        m.select("SELECT auto_id FROM TABLE_NOTE_LIST")->first().value("auto_id").toLongLong();
    ASSERT_TRUE(db::VLDatabase::instance().ensureOpen());  // its index statements would wait too
    // Signals that the other connection has its update written but not committed. Without it the
    // pull might run first and the test would prove nothing.
    std::promise<void> editing;
    // The path is copied into the thread, but the promise is captured by reference, so the thread
    // must be joined before this scope ends.
    std::thread otherWindow([path = storePath().toStdString(), &editing] {
        SQLite::Database db(path, SQLite::OPEN_READWRITE, 5000);
        // IMMEDIATE takes the write lock at once instead of at the first write, so the store's own
        // write has to wait until the COMMIT.
        db.exec("BEGIN IMMEDIATE");
        db.exec(
            "UPDATE TABLE_NOTE_LIST SET noteStatus = 2, searchStr = 'other window' WHERE unique_id = 'p'");
        editing.set_value();
        // Kept on purpose: the other window holds its write for a while, whenever the store comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        db.exec("COMMIT");
    });
    editing.get_future().wait();
    NoteBatch b;
    QJsonObject pulled = noteRow("p");
    pulled.insert("auto_id", autoId);
    pulled.insert("searchStr", "server copy");
    b.upsertList = {pulled};
    // The result is kept and checked only after the join. The row still reads as synced until the
    // other window commits, so the pending check has to be made once the write lock is held; made
    // earlier, it would see noteStatus 0 and let "server copy" through.
    const bool stored = NoteHelper::instance().batchDisposeNote(b);
    otherWindow.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(m.select("SELECT searchStr FROM TABLE_NOTE_LIST WHERE unique_id = 'p'")
                  ->first()
                  .value("searchStr")
                  .toString(),
              "other window");
    EXPECT_EQ(NoteHelper::instance().lastStats().skippedPendingLocal, QStringList{"p"});
}
