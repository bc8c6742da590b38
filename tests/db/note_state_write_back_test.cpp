// The write-back of an answer over the row it was sent from: written only while the row holds the
// sent time and text, however the store spells them; never over an edit stored meanwhile.
#include <QJsonArray>

#include "db/note_state_write_back.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteStateWriteBack;
using vorlen::db::RowMap;
using vorlen::db::SentNoteState;

namespace {

// In a raw string \n stays two characters, the JSON escape; once parsed it equals the real newline
// in the sentContent of the first test.
const char* const kSent = R"([{"insert":"sent text\n"}])";

class NoteStateWriteBackTest : public test::StoreTest {
protected:
    // Each row starts with isUploadSuccess 1, and a write-back sets 2, so stateOf can tell a
    // written row from an untouched one. Time and content are QVariant so that a case can store
    // text, a number or NULL.
    void row(const QString& uid, const QVariant& updateTime, const QVariant& content) {
        ASSERT_TRUE(store()
                        .insertNote("TABLE_NOTE_LIST", RowMap{{"id", uid},
                                                              {"unique_id", uid},
                                                              {"userId", "u1"},
                                                              {"type", "1"},
                                                              {"status", 1},
                                                              {"content", content},
                                                              {"isUploadSuccess", "1"},
                                                              {"noteStatus", 2},
                                                              {"update_time", updateTime}})
                        .ok());
    }
    // Looks up by unique_id alone, because the second test moves its row to another user. The row
    // must exist, as first() needs one.
    QString stateOf(const QString& uid) {
        return store()
            .select("SELECT isUploadSuccess FROM TABLE_NOTE_LIST WHERE unique_id = ?", {uid})
            ->first()
            .value("isUploadSuccess")
            .toString();
    }
};

}  // namespace

TEST_F(NoteStateWriteBackTest, WritesOnlyOverTheRowAsSentHoweverItIsSpelled) {
    struct Case {
        const char* uid;
        QVariant storedTime;
        QVariant storedContent;
        std::optional<qint64> sentTime;
        bool written;
    };
    const QVariant none{};
    // Times are compared in seconds: 1700000000123 and 1700000000 agree. A NULL content does not
    // block the write when the time agrees. With no time sent, the row must have none either.
    // "1700000000x" is not read by its leading digits. An equal time with another text is refused,
    // so the time alone is not enough.
    const Case cases[] = {
        {"same", 1700000000, kSent, 1700000000, true},
        {"time as text", "1700000000", kSent, 1700000000, true},
        {"time in milliseconds", 1700000000123LL, kSent, 1700000000, true},
        {"sent in milliseconds", 1700000000, kSent, 1700000000456LL, true},
        {"text spelled otherwise", 1700000000, R"([ {"insert" : "sent text\n"} ])", 1700000000, true},
        {"no text stored", 1700000000, none, 1700000000, true},
        {"no time either side", none, kSent, std::nullopt, true},
        {"edited later", 1700000005, kSent, 1700000000, false},
        {"edited in the same second", 1700000000, R"([{"insert":"newer\n"}])", 1700000000, false},
        {"time stored, none sent", 1700000000, kSent, std::nullopt, false},
        {"time not a number", "1700000000x", kSent, 1700000000, false},
    };
    for (const Case& c : cases) {
        row(c.uid, c.storedTime, c.storedContent);
        SentNoteState entry;
        entry.uniqueId = c.uid;
        entry.sentUpdateTime = c.sentTime;
        // The sent text is held as parsed JSON, so a stored spelling with other spaces still
        // matches.
        entry.sentContent = QJsonArray{QJsonObject{{"insert", "sent text\n"}}};
        entry.state.set("isUploadSuccess", 2);
        EXPECT_EQ(NoteStateWriteBack::writeOne(entry), c.written) << c.uid;
        EXPECT_EQ(stateOf(c.uid), c.written ? "2" : "1") << c.uid;
    }
}

TEST_F(NoteStateWriteBackTest, OnlyStateColumnsAndOnlyTheSignedInUsersRow) {
    row("n1", 1700000000, kSent);
    // The sent time still equals the stored one, yet that does not open the row of another user.
    ASSERT_TRUE(store().execute("UPDATE TABLE_NOTE_LIST SET userId = 'u2' WHERE unique_id = 'n1'").ok());
    SentNoteState entry;
    entry.uniqueId = "n1";
    entry.sentUpdateTime = 1700000000;
    entry.state.set("isUploadSuccess", 2);
    EXPECT_FALSE(NoteStateWriteBack::writeOne(entry)) << "another user's row";
    EXPECT_EQ(stateOf("n1"), "1");
    // This adds to the isUploadSuccess already set. One column outside the state columns makes
    // write return an empty optional, even beside a permitted one.
    entry.state.set("content", "[]");
    EXPECT_FALSE(NoteStateWriteBack::write({entry}).has_value()) << "content is no state column";
}
