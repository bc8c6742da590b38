/*
 * Checks which notes the export query returns and in what order. Rows are written straight to the
 * note table, with one property changed at a time, and the query's result is reduced to unique ids
 * for comparison. Each row that must be left out is newer than all the expected ones, so a leak
 * would show at the head of the list.
 */
#include "db/note_export_queries.h"

#include "db/store_fixture.h"

namespace vorlen::test {
namespace {

using db::RowMap;

class NoteExportQueriesTest : public StoreTest {
protected:
    // Writes an ordinary note of user u1. The entries of extra are applied last and replace the
    // defaults, so a test names just the column it is about.
    void addNote(const QString& uid, const QString& type, qint64 created, RowMap extra = {}) {
        RowMap row{{"id", uid},
                   {"unique_id", uid},
                   {"userId", "u1"},
                   {"type", type},
                   {"status", 1},
                   {"is_archive", 0},
                   {"content", R"([{"insert":"x\n"}])"},
                   {"create_time", QString::number(created)},
                   {"update_time", created}};
        for (const QString& key : extra.keys()) {
            row.set(key, extra.value(key));
        }
        ASSERT_TRUE(store().insert("TABLE_NOTE_LIST", row).ok());
    }
};

TEST_F(NoteExportQueriesTest, OnlyTheUsersOrdinaryWrittenNotesNewestFirst) {
    addNote("text", "1", 1720000001);
    addNote("image", "2", 1720000005);
    addNote("long", "9", 1720000003);
    addNote("textImage", "30", 1720000004);
    // An explicit is_vault of 0 is treated like a row that leaves the column out.
    addNote("textVideo", "31", 1720000002, RowMap{{"is_vault", 0}});
    // These types are not exported, even though the rows are otherwise ordinary.
    for (const char* type : {"3", "4", "5", "6", "7", "8", "32"}) {
        addNote(QStringLiteral("kind") + type, type, 1720000009);
    }
    addNote("recycled", "1", 1720000009, RowMap{{"status", 2}});
    addNote("archived", "1", 1720000009, RowMap{{"is_archive", 1}});
    addNote("vault", "1", 1720000009, RowMap{{"is_vault", 1}});
    addNote("theirs", "1", 1720000009, RowMap{{"userId", "u2"}});
    QStringList ids;
    for (const ContentBean& note : db::NoteExportQueries::findExportableNotes()) {
        ids << note.unique_id.value_or(QString());
    }
    EXPECT_EQ(ids, (QStringList{"image", "textImage", "long", "textVideo", "text"}));
}

}  // namespace
}  // namespace vorlen::test
