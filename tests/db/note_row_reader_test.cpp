/*
 * Checks that a stored note reads back the same whichever route turns its row into a ContentBean,
 * with most attention to the tags column. Notes are written by the normal write path, fetched as
 * raw rows and handed to each reader in turn. Reading a row directly must also agree with reading
 * the same row converted to JSON, which is the reference when the column lists differ. Append
 * records and server payloads are covered last.
 */
#include "db/note_row_reader.h"

#include <functional>

#include "db/note_list_action_helper.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "db/recycle_bin_queries.h"
#include "db/store_fixture.h"
#include "sync/handlers/note_store_writes.h"

namespace vorlen::test {
namespace {

using db::RowMap;

class NoteRowReaderTest : public StoreTest {
protected:
    // A note written the way the store writes every note, then its row as stored.
    RowMap storeNote(const QString& uid, const std::optional<QStringList>& tags, const QString& parent = {}) {
        ContentBean note;
        note.unique_id = uid;
        note.id = uid;
        note.userId = QStringLiteral("u1");
        note.tags = tags;
        note.create_time = 100;
        note.isUploadSuccess = UploadStatusType::notUpload;
        note.noteStatus = BlockActiveType::add;
        if (!parent.isEmpty()) {
            note.parentId = parent;
        }
        EXPECT_TRUE(note_writes::writeNote(note, true));
        const auto rows = store().select("SELECT * FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid});
        return rows && !rows->isEmpty() ? rows->first() : RowMap{};
    }
};

// Pairs a route from row to note with the name shown when a check on it fails.
struct Reader {
    const char* name;
    std::function<std::optional<ContentBean>(const RowMap&)> read;
};

// Brings the readers to one signature, so a single loop can put the same row through each of them.
// Where a reader returns a result object, optional() turns a failure into an empty value.
QList<Reader> readers() {
    return {
        {"noteFromRow", [](const RowMap& r) { return db::noteFromRow(r).optional(); }},
        {"noteFromRow(json)",
         [](const RowMap& r) { return db::noteFromRow(db::RawStoreAccess::toJson(r)).optional(); }},
        {"RecycleBinQueries::toNote", [](const RowMap& r) { return db::RecycleBinQueries::toNote(r); }},
        {"NoteListActionHelper::toNote",
         [](const RowMap& r) {
             // The item is built without append records, since this comparison concerns the row
             // itself.
             return db::NoteListActionHelper::toNote(db::NoteListItem{r, {}});
         }},
        {"note_writes::noteOf",
         [](const RowMap& r) { return note_writes::noteOf(db::RawStoreAccess::toJson(r)); }},
        {"OfflineData::findNoteData",
         [](const RowMap& r) -> std::optional<ContentBean> {
             const QString uid = r.value("unique_id").toString();
             for (const ContentBean& n : db::OfflineData::findNoteData(false)) {
                 if (n.unique_id == uid) {
                     return n;
                 }
             }
             return std::nullopt;
         }},
    };
}

TEST_F(NoteRowReaderTest, EveryReaderKeepsTheStoredTags) {
    // The quote inside the second tag checks that the JSON text is escaped on writing and restored
    // on reading.
    const RowMap tagged = storeNote("n1", QStringList{"工作", "a\"b"});
    ASSERT_TRUE(tagged.value("tags").toString().startsWith('[')) << "the store keeps the tags as JSON text";
    // Absent tags and an empty list are stored as different values and must stay different after
    // reading: the first gives no value, the second a list without entries.
    const RowMap untagged = storeNote("n2", std::nullopt);
    const RowMap empty = storeNote("n3", QStringList{});
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const auto withTags = reader.read(tagged);
        ASSERT_TRUE(withTags);
        EXPECT_EQ(withTags->tags, (QStringList{"工作", "a\"b"}));
        const auto without = reader.read(untagged);
        ASSERT_TRUE(without);
        EXPECT_FALSE(without->tags) << "stored \"null\" reads as no tags";
        const auto none = reader.read(empty);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->tags, QStringList{});
    }
}

// The row reader reuses the null columns of the last column list it saw: rows of other lists,
// read in turn, must still read as their own object does (a null column is not an absent one).
TEST_F(NoteRowReaderTest, RowsOfDifferentColumnsReadInTurnReadAsTheirOwnObjects) {
    const RowMap full = storeNote("n1", QStringList{"工作"});
    // Three columns are enough for a note to be read; everything else is absent.
    const RowMap few{{"unique_id", "n2"}, {"content", R"([{"insert":"短\n"}])"}, {"status", 2}};
    // The same note with two more columns that are present but null, the difference a remembered
    // column list could blur.
    RowMap nullUpload = few;
    nullUpload.set("isUploadSuccess", QVariant());
    nullUpload.set("card_summary_status", QVariant());
    RowMap reordered;
    // Kept in a variable so that both reverse iterators come from the same list.
    const QStringList keys = full.keys();
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) {
        // Same columns and values as the full row but in reverse order, so a reader that went by
        // remembered positions would pick the wrong columns.
        reordered.set(*key, full.value(*key));
    }
    reordered.set("unique_id", "n3");
    // No two neighbours share a column list, so what was remembered for one row is out of date for
    // the next. The full and the short row come round twice, which also checks the return to a
    // list seen earlier.
    for (const RowMap& row : {full, few, nullUpload, full, reordered, few}) {
        SCOPED_TRACE(row.toString().toStdString());
        const auto read = db::noteFromRow(row);
        // The JSON form of the same row gives the expected note.
        const auto expected = db::noteFromRow(db::RawStoreAccess::toJson(row));
        ASSERT_TRUE(read.ok());
        ASSERT_TRUE(expected.ok());
        EXPECT_TRUE(read.value() == expected.value());
        EXPECT_EQ(read.value().unique_id, row.value("unique_id").toString());
    }
}

TEST_F(NoteRowReaderTest, AppendRecordsAndServerListsKeepTheirTags) {
    storeNote("main", QStringList{"x"});
    // The third argument makes this an append record of "main", so it must come back inside that
    // note with its own tags.
    storeNote("app", QStringList{"y", "z"}, "main");
    const auto item = db::NoteListActionHelper::instance().findNoteByUniqueId("main");
    ASSERT_TRUE(item);
    const auto note = db::NoteListActionHelper::toNote(*item);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->tags, QStringList{"x"});
    ASSERT_EQ(note->appendRecords.size(), 1);
    EXPECT_EQ(note->appendRecords.first().tags, (QStringList{"y", "z"}));

    // A payload that already carries a list is read as it is; unreadable text means no tags.
    QJsonObject server{{"unique_id", "s1"}, {"tags", QJsonArray{"a", "b"}}};
    EXPECT_EQ(db::noteFromRow(server).value().tags, (QStringList{"a", "b"}));
    server.insert("tags", "not json");
    EXPECT_FALSE(db::noteFromRow(server).value().tags);
}

}  // namespace
}  // namespace vorlen::test
