// Long-note drafts in the note store as the program opens it: the JSON form, one row per key,
// emptiness, and safety-box drafts sealed under the held key.
#include "long_note_fixture.h"

#include "foundation/crypto_util.h"

using namespace vorlen;
using namespace vorlen::test;
using controls::NoteDraftModel;

namespace {

// Adds nothing to the shared fixture. These tests talk to its store and database directly and open
// no long-note window.
class DraftsTest : public LongNoteTest {};

// One delta entry for a picture. The embed's value is JSON kept as a string, not a nested object,
// so code that reads the file id has to parse it a second time.
QJsonObject image() {
    return QJsonObject{{"insert", QJsonObject{{"styled-image", R"({"file_id":"f1","action":1})"}}}};
}

TEST_F(DraftsTest, EmptinessReadsTextOnlyAndTakesAnEmbedAsContent) {
    struct Case {
        const char* name;
        QJsonArray content;
        bool empty;
    };
    // The picture case ends in the same bare line break as the blank case, so only the embed can
    // make it count as content. In the last case the blanks around "a" do not hide the word.
    const QList<Case> cases{
        {"nothing", {}, true},
        {"spaces and breaks", QJsonArray{QJsonObject{{"insert", " \n \r\n"}}, QJsonObject{{"insert", "\n"}}},
         true},
        {"one image embed", QJsonArray{image(), QJsonObject{{"insert", "\n"}}}, false},
        {"a word", QJsonArray{QJsonObject{{"insert", " a\n"}}}, false},
    };
    // draftOf leaves the media list empty, so the answer can come from the content alone.
    for (const Case& c : cases) {
        EXPECT_EQ(draftOf("k", c.content).isEmpty(), c.empty) << c.name;
    }
}

TEST_F(DraftsTest, JsonFormAndRowReadGiveEqualDraftsAndWrongTypesFail) {
    // Both times are 5, and the media list is set by hand because draftOf fills only the key, the
    // content and the times.
    NoteDraftModel d = draftOf("n1", QJsonArray{image(), QJsonObject{{"insert", "x\n"}}}, 5);
    d.medias = QJsonArray{QJsonObject{{"file_id", "f1"}, {"action", 1}}};
    const QJsonObject json = d.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing whole
    // lists also catches a key too many, such as an autoId written before there is one.
    EXPECT_EQ(json.keys(), (QStringList{"content", "createdAt", "medias", "noteId", "updatedAt"}))
        << "no autoId before the row exists";
    const auto back = NoteDraftModel::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), d);

    // The same content again, this time as JSON text in place of a list. fromJson has to accept
    // both forms and give equal content.
    QJsonObject asText = json;
    asText.insert("content", QString::fromUtf8(QJsonDocument(d.content).toJson()));
    EXPECT_EQ(NoteDraftModel::fromJson(asText).value().content, d.content);

    ASSERT_TRUE(drafts->insert(d).ok());
    const auto row = drafts->getByNoteId("n1");
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->autoId.has_value());
    // The row carries the id the database gave it and `d` has none, so the id is cleared in a copy
    // to let the comparison rest on the other fields.
    NoteDraftModel withoutId = *row;
    withoutId.autoId.reset();
    EXPECT_EQ(withoutId, d) << "a row (texts) and the window's JSON (lists) read alike";

    // Each pair replaces or adds one key in an object that parsed above, so the failure is due to
    // that value alone. The array case has the right container with a wrong element, and 1.5 is a
    // number but not a whole one.
    for (const auto& [key, value] : QList<QPair<QString, QJsonValue>>{{"content", 3},
                                                                      {"content", QJsonArray{1}},
                                                                      {"noteId", 4},
                                                                      {"createdAt", "x"},
                                                                      {"autoId", 1.5}}) {
        QJsonObject broken = json;
        broken.insert(key, value);
        EXPECT_FALSE(NoteDraftModel::fromJson(broken).ok()) << key.toStdString();
    }
}

TEST_F(DraftsTest, KeysAndCopyWith) {
    // The suffix keeps a user's ordinary draft and safety-box draft under two keys, so neither
    // overwrites the other.
    EXPECT_EQ(NoteDraftModel::newNoteId("42"), "42");
    EXPECT_EQ(NoteDraftModel::newSafetyBoxNoteId("42"), "42safetyBox");
    NoteDraftModel first = draftOf("42", text("a"), 100);
    first.autoId = 9;
    // copyWith takes new content, media and update time. The row id, key and creation time come
    // from the original, so a later save still belongs to the same row.
    const NoteDraftModel later = first.copyWith(text("b"), QJsonArray{QJsonObject{{"file_id", "f"}}}, 200);
    EXPECT_EQ(later.autoId, 9);
    EXPECT_EQ(later.noteId, "42");
    EXPECT_EQ(later.createdAt, 100);
    EXPECT_EQ(later.updatedAt, 200);
    EXPECT_EQ(later.content, text("b"));
}

TEST_F(DraftsTest, InsertAndUpdateKeepOneRowPerKeyAndReadsTakeTheNewest) {
    ASSERT_TRUE(drafts->insert(draftOf("42", text("one"), 100)).ok());
    // draftOf sets both times to 200 here, so a creation time of 100 in the read below shows that
    // the row was changed in part and not replaced whole.
    ASSERT_TRUE(drafts->insert(draftOf("42", text("two"), 200)).ok());
    EXPECT_EQ(draftRows("42"), 1);
    EXPECT_EQ(drafts->getByNoteId("42")->content, text("two"));
    EXPECT_EQ(drafts->getByNoteId("42")->createdAt, 100) << "the first save's creation time stays";

    // No row has the key "7" yet, so an update has to add one instead of changing nothing.
    ASSERT_TRUE(drafts->update(draftOf("7", text("added by an update"), 300)).ok());
    EXPECT_EQ(draftRows("7"), 1);

    // Rows written twice by an older build: the newest is read, the delete removes both.
    ASSERT_TRUE(db::DBManager::instance()
                    .execute("INSERT INTO noteDrafts (noteId, content, medias, createdAt, updatedAt) "
                             "VALUES ('old', '[{\"insert\":\"a\\n\"}]', '[]', 1, 1), "
                             "('old', '[{\"insert\":\"b\\n\"}]', '[]', 1, 2)")
                    .ok());
    // Both rows share the key and the creation time; the "b" row has updatedAt 2 against 1.
    EXPECT_EQ(drafts->getByNoteId("old")->content, text("b"));
    ASSERT_TRUE(drafts->deleteByNoteId("old").ok());
    EXPECT_EQ(draftRows("old"), 0);
    EXPECT_FALSE(drafts->getByNoteId("old"));
}

TEST_F(DraftsTest, ASafetyBoxDraftIsSealedUnderTheHeldKeyAndNeverWrittenWithoutIt) {
    const NoteDraftModel d = draftOf("u7safetyBox", text("vault secret words"), 10);
    // The second argument marks a safety-box draft. The refusal must also leave no row behind, not
    // even an unsealed one.
    EXPECT_FALSE(drafts->insert(d, true).ok()) << "no key: refused";
    EXPECT_EQ(draftRows("u7safetyBox"), 0);

    // The store asks for the key through a callback on this member, so setting it here is enough
    // and the store need not be rebuilt.
    vaultKey = CryptoUtil::randomBytes(32);
    ASSERT_TRUE(drafts->insert(d, true).ok());
    ASSERT_TRUE(drafts->update(d.copyWith(text("vault secret words, more"), {}, 20), true).ok());
    // Reads the columns straight from the table, past the store, which would open the text. With
    // no filter in the query, one row also shows that the update reused the inserted one.
    const auto rows = db::DBManager::instance().select("SELECT content, medias FROM noteDrafts");
    ASSERT_EQ(rows->size(), 1);
    EXPECT_FALSE(rows->first().value("content").toString().contains("secret")) << "no plain text at rest";
    // The read takes no safety-box flag; the caller gets the opened text as long as the key is
    // held.
    EXPECT_EQ(drafts->getByNoteId("u7safetyBox")->content, text("vault secret words, more"));

    vaultKey.reset();
    EXPECT_FALSE(drafts->getByNoteId("u7safetyBox")) << "a sealed draft reads as none without the key";
}

}  // namespace
