/*
 * Runs the tag and skin writes of the note layer against the fixture's store and reads the tables
 * back with plain SQL. Rows go in by direct statements, one call goes through NoteHelper, and the
 * stored rows are compared. A call writes its whole list or nothing, which the tests show by
 * making one late entry fail. NoteDao's conversion of tag maps is checked alone.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include "db/typed/note_dao.h"
#include "db/typed/note_helper.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteDao;
using vorlen::db::NoteHelper;
using vorlen::test::StoreTest;

namespace {

class SkinTagRowsTest : public StoreTest {
protected:
    // Sort 3, is_pinned 1 and original_name 'orig' are not what a tag map without those keys
    // produces, so a replaced row can be told from one that was only updated. A failed ASSERT
    // leaves just this helper.
    void addTag(const QString& name, const QString& user, int sort = 3) {
        ASSERT_TRUE(store()
                        .execute("INSERT INTO TABLE_TAG_LIST (name, userId, sort, is_pinned, original_name) "
                                 "VALUES (?, ?, ?, 1, 'orig')",
                                 {name, user, sort})
                        .ok());
    }
    db::RowMap tag(const QString& name, const QString& user = "u1") {
        const auto rows =
            store().select("SELECT * FROM TABLE_TAG_LIST WHERE name = ? AND userId = ?", {name, user});
        return rows && !rows->isEmpty() ? rows->first() : db::RowMap{};
    }
    QStringList names() {
        QStringList out;
        const auto rows = store().select("SELECT name FROM TABLE_TAG_LIST ORDER BY name");
        for (const auto& r : rows.value_or(db::Rows{})) {
            out.append(r.value("name").toString());
        }
        return out;
    }
};

QJsonObject tagMap(const QString& name, const QString& user = "u1") {
    return QJsonObject{{"name", name}, {"userId", user}, {"update_time", "10"}, {"status", 1}, {"action", 0}};
}

}  // namespace

TEST_F(SkinTagRowsTest, TagMapsBecomeChangeSetsOrAreRefused) {
    QString error;
    // Only name and status are given: the absent sort becomes 0, the absent is_pinned stays as a
    // key holding null, and the number 2 becomes text.
    const auto c = NoteDao::toTagCompanion(QJsonObject{{"name", "n"}, {"status", 2}}, &error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_FALSE(c->contains("id")) << "no id: the insert gets a new one";
    EXPECT_TRUE(c->contains("is_pinned") && c->value("is_pinned").isNull());
    EXPECT_EQ(c->value("status").toString(), "2");
    EXPECT_EQ(c->value("sort").toLongLong(), 0);
    const auto withId = NoteDao::toTagCompanion(QJsonObject{{"id", 7}, {"name", "n"}, {"sort", 4}}, &error);
    ASSERT_TRUE(withId);
    EXPECT_EQ(withId->value("id").toLongLong(), 7);
    EXPECT_EQ(withId->value("sort").toLongLong(), 4);
    // Each map holds one value of the wrong JSON type, such as an id as text. It is refused, not
    // converted: "7" does not become 7.
    for (const QJsonObject& bad : {QJsonObject{{"id", "7"}}, QJsonObject{{"name", 5}},
                                   QJsonObject{{"is_pinned", "1"}}, QJsonObject{{"sort", "x"}}}) {
        EXPECT_FALSE(NoteDao::toTagCompanion(bad, &error)) << QJsonDocument(bad).toJson().toStdString();
    }
}

TEST_F(SkinTagRowsTest, TagPullDeletesThenWritesInOneTransaction) {
    EXPECT_FALSE(NoteHelper::instance().batchDisposeTag({}, {})) << "nothing to do";
    addTag("keep", "u1");
    addTag("drop", "u1");
    addTag("drop", "u2");
    addTag("both", "u1");
    ASSERT_TRUE(NoteHelper::instance().batchDisposeTag({}, {"drop"}));
    EXPECT_TRUE(tag("drop").isEmpty());
    EXPECT_FALSE(tag("drop", "u2").isEmpty()) << "another user's tag of that name";

    // The name "both" stands in the two lists. With the write before the delete, the new row would
    // be gone at the end.
    ASSERT_TRUE(
        NoteHelper::instance().batchDisposeTag({tagMap("keep"), tagMap("both"), tagMap("new")}, {"both"}));
    const db::RowMap kept = tag("keep");
    EXPECT_EQ(kept.value("update_time").toString(), "10");
    EXPECT_EQ(kept.value("sort").toInt(), 0) << "replaced: what the map leaves out takes its default";
    EXPECT_TRUE(kept.value("original_name").isNull());
    EXPECT_FALSE(tag("both").isEmpty()) << "deleted first, then written";
    EXPECT_FALSE(tag("new").isEmpty());

    // The third of five maps is bad: nothing of the call stays, not even the deletes.
    const QStringList before = names();
    // names() reads the tags of every user, so the list that must survive is both, drop (u2's),
    // keep and new. The good maps x1 and x2 ahead of the bad one must not show up in it.
    QJsonObject bad = tagMap("x3");
    bad.insert("action", "one");
    EXPECT_FALSE(NoteHelper::instance().batchDisposeTag(
        {tagMap("x1"), tagMap("x2"), bad, tagMap("x4"), tagMap("x5")}, {"keep", "new"}));
    EXPECT_EQ(names(), before);
}

TEST_F(SkinTagRowsTest, TagDeleteChunksLongNameLists) {
    QStringList many;
    ASSERT_TRUE(store()
                    .transaction([&] {
                        for (int i = 0; i < 1201; ++i) {
                            many << QString("t%1").arg(i);
                            addTag(many.last(), "u1");
                        }
                        return db::DbResult::success();
                    })
                    .ok());
    // 1201 names go in as one list; an empty table shows that none is lost where the list is cut.
    ASSERT_TRUE(NoteHelper::instance().batchDisposeTag({}, many));
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(SkinTagRowsTest, SkinsAreWrittenInBatchesForTheCurrentUser) {
    QMap<QString, std::optional<QString>> skins;
    ASSERT_TRUE(
        store()
            .transaction([&] {
                for (int i = 0; i < 1001; ++i) {
                    // Padding to four digits makes the map's key order the numeric order, n0000 to
                    // n1000. Unpadded, n1000 would sort before n2 and not come last, where the
                    // trigger further down needs it.
                    const QString id = QString("n%1").arg(i, 4, 10, QChar('0'));
                    store().execute(
                        "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, skin) VALUES (?, 'u1', 'old')",
                        {id});
                    skins.insert(id, QStringLiteral(R"({"skin_id":3,"mode":1})"));
                }
                store().execute(
                    "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, skin) VALUES ('n0001', 'u2', 'old')");
                return db::DbResult::success();
            })
            .ok());
    // n0002 is already a key, so this replaces its value. The key "missing" adds an entry that has
    // no row: 1001 + 1 = 1002, the number returned, so the result counts entries and not rows
    // changed. Cut into batches that is 500 + 500 + 2.
    skins.insert("n0002", std::nullopt);
    skins.insert("missing", QStringLiteral("{}"));
    EXPECT_EQ(NoteHelper::instance().updateNoteSkin({}), 0);
    const auto n = NoteHelper::instance().updateNoteSkin(skins);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1002);
    EXPECT_EQ(NoteHelper::instance().lastSkinBatches(), (QList<int>{500, 500, 2}));
    auto skinOf = [&](const QString& id, const QString& user) {
        return store()
            .select("SELECT skin FROM TABLE_NOTE_LIST WHERE unique_id = ? AND userId = ?", {id, user})
            ->first()
            .value("skin");
    };
    EXPECT_EQ(skinOf("n1000", "u1").toString(), R"({"skin_id":3,"mode":1})");
    EXPECT_TRUE(skinOf("n0002", "u1").isNull());
    EXPECT_EQ(skinOf("n0001", "u2").toString(), "old");

    // A failure in the last batch undoes every batch of the call.
    ASSERT_TRUE(
        store()
            .execute("CREATE TRIGGER stop BEFORE UPDATE OF skin ON TABLE_NOTE_LIST WHEN NEW.unique_id = "
                     "'n1000' BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .ok());
    for (auto it = skins.begin(); it != skins.end(); ++it) {
        it.value() = QStringLiteral("new");
    }
    // RAISE(ABORT) by itself undoes only the statement that fired the trigger. The earlier skin
    // still on n0000, a key of the first batch, shows that the whole call was rolled back.
    EXPECT_FALSE(NoteHelper::instance().updateNoteSkin(skins));
    EXPECT_EQ(skinOf("n0000", "u1").toString(), R"({"skin_id":3,"mode":1})");
}
