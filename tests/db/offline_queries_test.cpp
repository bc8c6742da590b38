// The notes waiting for their upload are read after every sync connection, on the UI thread: over
// a store opened as the program opens it they must be exactly the rows the plain statement finds,
// read without walking the store.
#include <QStringList>

#include "db/offline/offline_data.h"
#include "db/typed/vl_database.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::OfflineData;
using vorlen::db::RowMap;
using vorlen::test::StoreTest;

namespace {

class OfflineQueriesTest : public StoreTest {
protected:
    void addNotes(const QString& prefix, int count) {
        auto& m = store();
        ASSERT_TRUE(m.transaction([&] {
                         for (int i = 0; i < count; ++i) {
                             if (auto r =
                                     m.insertNote("TABLE_NOTE_LIST", note(prefix + QString::number(i), {}));
                                 !r.ok()) {
                                 return r;
                             }
                         }
                         return db::DbResult::success();
                     }).ok());
    }
    static RowMap note(const QString& uid, const RowMap& over) {
        RowMap row{{"id", uid},
                   {"unique_id", uid},
                   {"userId", "u1"},
                   {"type", "1"},
                   {"status", 1},
                   {"content", R"([{"insert":"text\n"}])"},
                   {"searchStr", "text"},
                   {"isUploadSuccess", "2"},
                   {"noteStatus", 0},
                   {"create_time", "1700000000"},
                   {"update_time", 1700000000},
                   {"attachment", "[]"},
                   {"is_archive", 0}};
        for (const auto& [k, v] : over.entries()) {
            row.set(k, v);
        }
        return row;
    }
    // The ids of the plain statement over every row, without any index.
    QStringList plainWaiting(bool vault) {
        QStringList out;
        const auto rows = store().selectSql(
            QStringLiteral("SELECT unique_id FROM TABLE_NOTE_LIST NOT INDEXED WHERE userId = 'u1' AND "
                           "((isUploadSuccess = '0' AND noteStatus = 1) OR (noteStatus = 2 AND "
                           "(isUploadSuccess IS NULL OR CAST(isUploadSuccess AS INTEGER) != 3))) AND ") +
            (vault ? "is_vault = 1" : "(is_vault = 0 OR is_vault IS NULL)") +
            " ORDER BY CAST(update_time AS INTEGER), auto_id");
        for (const RowMap& r : rows) {
            out.append(r.value("unique_id").toString());
        }
        return out;
    }
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out.append(n.unique_id.value_or(QString()));
        }
        return out;
    }
};

}  // namespace

TEST_F(OfflineQueriesTest, WaitingNotesAreThePlainStatementsRowsReadWithoutWalkingTheStore) {
    // Rows that wait and rows that only look alike: another user, settled, not a local change, the
    // flag written as a number, and both sides of the safety box.
    const QList<RowMap> kinds = {
        {{"isUploadSuccess", "0"}, {"noteStatus", 1}},
        {{"isUploadSuccess", 0}, {"noteStatus", 1}},
        {{"isUploadSuccess", "0"}, {"noteStatus", 1}, {"is_vault", 1}},
        {{"isUploadSuccess", "0"}, {"noteStatus", 1}, {"is_vault", 0}},
        {{"isUploadSuccess", "0"}, {"noteStatus", 1}, {"userId", "u2"}},
        {{"isUploadSuccess", "0"}, {"noteStatus", 0}},
        {{"isUploadSuccess", "1"}, {"noteStatus", 1}},
        {{"isUploadSuccess", "00"}, {"noteStatus", 1}},
        {{"isUploadSuccess", QVariant()}, {"noteStatus", 1}},
        // Pending edits wait whatever their upload state, unless the server refused them.
        {{"isUploadSuccess", "0"}, {"noteStatus", 2}, {"update_time", 1600000000}},
        {{"isUploadSuccess", "3"}, {"noteStatus", 2}},
        {{"isUploadSuccess", "0"}, {"noteStatus", 2}, {"userId", "u2"}},
    };
    auto addWaiting = [&](const QString& prefix) {
        for (int i = 0; i < kinds.size(); ++i) {
            ASSERT_TRUE(
                store().insertNote("TABLE_NOTE_LIST", note(prefix + QString::number(i), kinds[i])).ok());
        }
    };
    auto read = [&](QStringList* plain, QStringList* vault) {
        return storeSteps([&] {
            *plain = ids(OfflineData::findNoteData(false));
            *vault = ids(OfflineData::findNoteData(true));
        });
    };
    // The typed layer's indexes too, as the program makes them at start: one of them is over the
    // user's every note, and the planner took it for the pending edits' half.
    db::VLDatabase typed(store());
    ASSERT_TRUE(typed.ensureOpen());
    addNotes(QStringLiteral("settled"), 200);
    addWaiting(QStringLiteral("a"));
    QStringList plain;
    QStringList vault;
    const qint64 small = read(&plain, &vault);
    EXPECT_EQ(plain, plainWaiting(false));
    EXPECT_EQ(vault, plainWaiting(true));
    EXPECT_EQ(plain, (QStringList{"a9", "a0", "a1", "a3"})) << "oldest change first";
    EXPECT_EQ(vault, QStringList{"a2"});

    addNotes(QStringLiteral("more"), 4000);
    addWaiting(QStringLiteral("b"));
    const qint64 large = read(&plain, &vault);
    EXPECT_EQ(plain, plainWaiting(false));
    EXPECT_EQ(vault, plainWaiting(true));
    EXPECT_EQ(plain.size(), 8);
    // Twice the waiting rows, twenty times the others.
    EXPECT_LT(double(large), 3.0 * double(small)) << "small store " << small << " steps, large " << large;
}
