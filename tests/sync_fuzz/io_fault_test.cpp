// I/O faults under the stores: a VFS that fails the Nth write, sync or open with an I/O error
// or a full disk, swept over N for note saves, pulled pages and the store's creation. Every such
// operation reports failure (never success), nothing is half-written, and once the fault clears
// the same operation succeeds.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/typed/note_helper.h"
#include "support/fault_vfs.h"
#include "support/services_fixture.h"
#include "support/stored_note_row.h"

using namespace vorlen;
using test::FaultVfs;

namespace {

// Sweeps a fault over the successive file calls of a store operation: each run arms the fault for
// call n, acts, notes whether it fired, disarms, and only then inspects the store. A sweep ends at
// the first n whose fault never fires. The first test keeps one store through a whole sweep and
// tells its runs apart by tag; the second needs a fresh store for each n, because creation happens
// only once per folder. The armed fault is static state of FaultVfs, so a run must disarm it
// before its checks read the store.
constexpr int kPage = 8;

// Gives -1 when the query fails or returns no row. That equals neither 0 nor an operation's row
// count, so an unreadable store fails both checks. The match is by prefix: "t1" would also count
// "t10", which holds only because n rises and t1 is counted before t10 is written.
int rowsLike(db::DBManager& store, const QString& prefix) {
    const auto rows =
        store.select(QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE unique_id LIKE ?"),
                     {prefix + QLatin1Char('%')});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toInt() : -1;
}

struct Operation {
    const char* name;
    int rows;  // how many rows the operation writes, all prefixed with its tag
    std::function<bool(AppServices&, const QString& tag)> run;
};

// The tag serves as both id and unique_id, so a retry with the same tag writes the same note
// again. The userId must match the user the test installs.
bool saveNote(AppServices& s, const QString& tag) {
    return s.noteStore()
        .insertNote(QStringLiteral("TABLE_NOTE_LIST"), db::RowMap{{"id", tag},
                                                                  {"unique_id", tag},
                                                                  {"userId", "u1"},
                                                                  {"type", "1"},
                                                                  {"status", 1},
                                                                  {"content", R"([{"insert":"typed\n"}])"},
                                                                  {"isUploadSuccess", "0"},
                                                                  {"noteStatus", 1},
                                                                  {"create_time", "1700000000"},
                                                                  {"update_time", 1700000000},
                                                                  {"attachment", "[]"},
                                                                  {"is_archive", 0}})
        .ok();
}

// Hands all rows over in one batchDisposeNote call. Tag "t3" gives "t3-0" to "t3-7", which
// rowsLike counts as 8; a count from 1 to 7 would mean the fault had split the page.
bool storePage(AppServices& s, const QString& tag) {
    db::NoteHelper pulls(s.typedStore());
    db::NoteBatch page;
    for (int i = 0; i < kPage; ++i) {
        const QString uid = tag + QStringLiteral("-%1").arg(i);
        page.upsertList.append(test::storedNoteRow(uid));
    }
    return pulls.batchDisposeNote(page);
}

}  // namespace

TEST(IoFault, EveryFailedWriteSyncOrOpenIsReportedAndLeavesNothingHalfDone) {
    // Has to come before the fixtures, whose stores are to be opened through this VFS.
    FaultVfs::install();
    db::DbCurrentUser::install(std::make_shared<db::FixedDbUser>(QStringLiteral("u1"), 1));
    const Operation operations[] = {{"note save", 1, saveNote}, {"pulled page", kPage, storePage}};
    struct Fault {
        FaultVfs::Kind kind;
        int error;
        const char* name;
    };
    // Open faults are left to the creation test below, since here the store has been opened before
    // the first fault is armed.
    const Fault faults[] = {{FaultVfs::Kind::write, SQLITE_IOERR, "write I/O error"},
                            {FaultVfs::Kind::write, SQLITE_FULL, "write disk full"},
                            {FaultVfs::Kind::sync, SQLITE_IOERR, "sync I/O error"},
                            {FaultVfs::Kind::sync, SQLITE_FULL, "sync disk full"}};
    int runs = 0;
    int failuresSeen = 0;
    for (const Operation& op : operations) {
        for (const Fault& fault : faults) {
            test::ServicesFixture program;
            // Without this save the first runs would hit the calls that create the schema instead
            // of those of the operation. "warm" does not begin with "t", so no run counts it.
            ASSERT_TRUE(saveNote(program.services, QStringLiteral("warm")));  // the store exists
            // If an operation makes 5 calls of the faulted kind, n = 1 to 5 fire and n = 6 does
            // not, which ends the sweep after 6 runs.
            for (int n = 1; n < 200; ++n) {
                ++runs;
                const QString tag = QStringLiteral("t%1").arg(n);
                FaultVfs::arm(fault.kind, n, fault.error);
                const bool ok = op.run(program.services, tag);
                const bool fired = FaultVfs::fired();
                FaultVfs::disarm();
                const int present = rowsLike(program.services.noteStore(), tag);
                SCOPED_TRACE(std::string(op.name) + ", " + fault.name + " at call " + std::to_string(n));
                // Success is accepted even if the fault fired, as long as every row is there.
                if (ok) {
                    EXPECT_EQ(present, op.rows) << "reported saved but not all there";
                } else {
                    ++failuresSeen;
                    EXPECT_TRUE(fired) << "failed without a fault";
                    EXPECT_EQ(present, 0) << "half-written";
                    // The fault is gone: the same operation succeeds now.
                    EXPECT_TRUE(op.run(program.services, tag));
                    // An exact count, so rows left over from the failed try would show up here as
                    // well.
                    EXPECT_EQ(rowsLike(program.services.noteStore(), tag), op.rows);
                }
                if (!fired) {
                    break;  // the operation made fewer calls than n: the sweep is complete
                }
            }
            // What the store holds is whole after all of it, also when opened anew.
            program.services.closeStores();
            const auto check = program.services.noteStore().select(QStringLiteral("PRAGMA integrity_check"));
            ASSERT_TRUE(check.has_value());
            EXPECT_EQ(check->value(0).value(QStringLiteral("integrity_check")).toString(), "ok");
        }
    }
    // The installed user outlives this test, so it is removed for those that run later in the same
    // process.
    db::DbCurrentUser::install(nullptr);
    std::printf("io faults: %d faulted runs, %d reported failures\n", runs, failuresSeen);
}

TEST(IoFault, ANewStoreThatCannotBeCreatedFailsAndIsCreatedOnceTheFaultClears) {
    FaultVfs::install();
    struct Fault {
        FaultVfs::Kind kind;
        int error;
    };
    int runs = 0;
    for (const Fault fault :
         {Fault{FaultVfs::Kind::open, SQLITE_IOERR}, Fault{FaultVfs::Kind::write, SQLITE_FULL},
          Fault{FaultVfs::Kind::sync, SQLITE_IOERR}}) {
        for (int n = 1; n < 400; ++n) {
            ++runs;
            test::ServicesFixture program;  // a fresh folder: the schema is created from nothing
            FaultVfs::arm(fault.kind, n, fault.error);
            // The first query on the fresh folder is what opens the store and creates its schema,
            // so the armed fault lands in that work. An empty result means the query failed.
            const auto first = program.services.noteStore().select(
                QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST"));
            const bool fired = FaultVfs::fired();
            FaultVfs::disarm();
            SCOPED_TRACE("fault kind " + std::to_string(int(fault.kind)) + " at call " + std::to_string(n));
            if (!first) {
                EXPECT_TRUE(fired) << "failed without a fault";
            }
            program.services.closeStores();
            // Same fixture and therefore same folder: this opens whatever the interrupted creation
            // left on disk, and must finish the schema for the count to succeed.
            const auto again = program.services.noteStore().select(
                QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST"));
            ASSERT_TRUE(again.has_value()) << "the store does not open once the fault cleared";
            const auto check = program.services.noteStore().select(QStringLiteral("PRAGMA integrity_check"));
            ASSERT_TRUE(check.has_value());
            EXPECT_EQ(check->value(0).value(QStringLiteral("integrity_check")).toString(), "ok");
            if (!fired) {
                break;
            }
        }
    }
    std::printf("io faults at store creation: %d runs\n", runs);
}
