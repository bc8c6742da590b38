// The store's writer thread: work handed to it writes on a connection of its own to the store's
// file, for the user signed in at the hand-over, and the store's listener hears of what it
// committed on the UI thread before the work is reported done.
#include <QFutureWatcher>
#include <QSemaphore>
#include <QThread>

#include "db/store_writer.h"
#include "db/typed/note_helper.h"
#include "db/typed/vl_database.h"
#include "store_fixture.h"
#include "support/stored_note_row.h"

using namespace vorlen;
using vorlen::test::StoreTest;

namespace {

QJsonObject noteRow(const QString& uid, const QString& user) {
    return test::storedNoteRow(uid, user);
}

// Waits in the event loop for `future` as the UI thread does, and answers what `seen` held when
// the future reported.
template <typename R>
std::optional<R> awaitOnUi(QFuture<std::optional<R>> future, const std::function<void()>& seen = {}) {
    QFutureWatcher<std::optional<R>> watcher;
    bool reported = false;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, [&] {
        if (seen) {
            seen();
        }
        reported = true;
    });
    watcher.setFuture(future);
    EXPECT_TRUE(test::waitUntil([&] { return reported; }, 30000));
    return future.result();
}

qint64 count(db::DBManager& m, const QString& sql) {
    const auto rows = m.select(sql);
    return rows && !rows->isEmpty() ? rows->first().entries().first().second.toLongLong() : -1;
}

}  // namespace

TEST_F(StoreTest, WorkOnTheWriterThreadWritesTheStoresFileAndIsAnnouncedAfterItsCommit) {
    db::DBManager& m = store();
    const Qt::HANDLE ui = QThread::currentThreadId();
    qsizetype announcedWhenReported = -1;
    // A watched table, written outside a typed batch: announced. The rolled-back row is not.
    const auto wrote =
        awaitOnUi(db::StoreWriter::write<bool>(
                      m,
                      [ui](db::DBManager& s) {
                          EXPECT_NE(QThread::currentThreadId(), ui);
                          EXPECT_FALSE(s.transaction([&]() -> db::DbResult {
                                            (void)s.execute(QStringLiteral(
                                                "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, "
                                                "content) VALUES ('gone', 'u1', '[]')"));
                                            return db::dbFailure(QStringLiteral("given up"));
                                        }).ok());
                          return s
                              .transaction([&] {
                                  return s.execute(
                                      QStringLiteral("INSERT INTO TABLE_NOTE_LIST (unique_id, userId, "
                                                     "content) VALUES ('w1', 'u1', '[]')"));
                              })
                              .ok();
                      }),
                  [&] { announcedWhenReported = changes.size(); });
    ASSERT_TRUE(wrote.value_or(false));

    // The UI thread's connection reads the committed row; the writer's transaction is not its own.
    EXPECT_EQ(count(m, "SELECT count(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'w1'"), 1);
    EXPECT_EQ(count(m, "SELECT count(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'gone'"), 0);
    const qint64 rowId = count(m, "SELECT auto_id FROM TABLE_NOTE_LIST WHERE unique_id = 'w1'");
    ASSERT_EQ(announcedWhenReported, 1) << "the change reached the listener before the work was reported";
    EXPECT_EQ(changes.first(),
              (db::DbChange{db::DbChange::Kind::Insert, QStringLiteral("TABLE_NOTE_LIST"), rowId}));
}

TEST_F(StoreTest, TheWriterWritesForTheUserOfTheHandOverAndATypedBatchOnItsOwnConnection) {
    db::DBManager& m = store();
    // The one writer thread is held by a first piece, so the second is handed over for u1 and
    // runs only after u2 has signed in.
    QSemaphore hold;
    auto holding = db::StoreWriter::write<bool>(m, [&hold](db::DBManager&) {
        hold.acquire();
        return true;
    });
    auto writing = db::StoreWriter::write<QString>(m, [](db::DBManager& s) {
        db::VLDatabase typed(s);
        db::NoteHelper helper(typed);
        db::NoteBatch batch;
        batch.insetList.append(noteRow(QStringLiteral("t1"), db::DbCurrentUser::currentUserId()));
        return helper.batchDisposeNote(batch) ? db::DbCurrentUser::currentUserId() : QString();
    });
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u2"), 2));
    hold.release();
    EXPECT_TRUE(awaitOnUi(holding).value_or(false));
    EXPECT_EQ(awaitOnUi(writing).value_or(QStringLiteral("nothing")), QStringLiteral("u1"));
    EXPECT_EQ(count(m, "SELECT count(*) FROM TABLE_NOTE_LIST WHERE unique_id = 't1' AND userId = 'u1'"), 1);
    // The UI thread's typed layer still writes on its own connection afterwards.
    db::NoteBatch mine;
    mine.insetList.append(noteRow(QStringLiteral("t2"), QStringLiteral("u2")));
    EXPECT_TRUE(db::NoteHelper(db::VLDatabase::instance()).batchDisposeNote(mine));
    EXPECT_EQ(count(m, "SELECT count(*) FROM TABLE_NOTE_LIST WHERE unique_id IN ('t1', 't2')"), 2);
}

TEST_F(StoreTest, AFirstTypedBatchOnTheWriterLeavesTheSchemaTheOpenMade) {
    // A first sync writes its pages through the typed layer on the writer. Had that first write
    // made indexes, every other connection would read the whole schema again at its next
    // statement: on the UI thread, in the middle of the list's first cards.
    db::DBManager& m = store();
    EXPECT_EQ(count(m,
                    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                    "('idx_block_user_uid', 'idx_theme_block_unique', 'idx_book_user_isbn')"),
              3);
    const qint64 schemaBefore = count(m, "PRAGMA schema_version");
    const auto wrote = awaitOnUi(db::StoreWriter::write<bool>(m, [](db::DBManager& s) {
        db::VLDatabase typed(s);
        db::NoteBatch batch;
        batch.insetList.append(noteRow(QStringLiteral("p1"), QStringLiteral("u1")));
        return db::NoteHelper(typed).batchDisposeNote(batch);
    }));
    ASSERT_TRUE(wrote.value_or(false));
    EXPECT_EQ(count(m, "SELECT count(*) FROM TABLE_NOTE_LIST WHERE unique_id = 'p1'"), 1);
    EXPECT_EQ(count(m, "PRAGMA schema_version"), schemaBefore);
}

TEST_F(StoreTest, WorkHandedOverForAStoreWhoseFileIsGoneDoesNotMakeIt) {
    db::DBManager& m = store();
    const QString path = m.filePath();
    QSemaphore hold;
    auto holding = db::StoreWriter::write<bool>(m, [&hold](db::DBManager&) {
        hold.acquire();
        return true;
    });
    bool ran = false;
    auto writing = db::StoreWriter::write<bool>(m, [&ran](db::DBManager&) { return ran = true; });
    m.close();
    ASSERT_TRUE(QFile::remove(path));
    hold.release();
    (void)awaitOnUi(holding);
    EXPECT_FALSE(awaitOnUi(writing).has_value());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(QFile::exists(path));
}
