/*
 * Checks which pictures the preview gets for a clicked note and in what order. The GalleryRules
 * tests pass hand-built notes straight to the preview_gallery functions; the GalleryStoreTest ones
 * fill a table in SetUp and let loadPreviewSourceList choose between the store, the page's notes
 * and the note alone. Results are mostly reduced to file ids with ids(), so one comparison covers
 * both content and order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "controls/media/preview_gallery.h"
#include "db/store_fixture.h"
#include "foundation/local_log.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using namespace preview_gallery;

// Without a name the path is image/ plus the id and .png. Giving a name varies the path and leaves
// the id alone, so image("f", "1.png") and image("f", "2.png") are one file id under two paths.
Media image(const QString& id, const QString& name = {}) {
    Media m;
    m.id = id;
    m.path = QStringLiteral("image/") + (name.isEmpty() ? id + QStringLiteral(".png") : name);
    return m;
}

ContentBean note(const QString& key, const QString& type, MediaList media, qint64 status = 1) {
    ContentBean n;
    n.id = key;
    n.unique_id = key;
    n.type = type;
    n.status = status;
    n.attachment = media;
    return n;
}

// An attachment without an id yields an empty string and keeps its place, so it shows up in a
// comparison instead of vanishing.
QStringList ids(const MediaList& list) {
    QStringList out;
    for (const Media& m : list) {
        out.append(m.id.value_or(QString()));
    }
    return out;
}

TEST(GalleryRules, NotePicturesSkipRemovedWebVideosAndNonImages) {
    Media removed = image("gone");
    removed.action = 2;
    Media web = image("web");
    web.isIframe = 1;
    // Has no path at all: the picture type has to come from the address, in spite of the
    // upper-case extension and the query after it.
    Media urlOnly;
    urlOnly.id = QStringLiteral("u");
    urlOnly.url = QStringLiteral("https://cdn.example/u.JPG?x=1");
    const ContentBean n =
        note("n", "image", {image("a"), removed, web, image("doc", "report.pdf"), urlOnly, image("b")});
    EXPECT_EQ(ids(notePreviewMedia(n)), (QStringList{"a", "u", "b"}));
    // Six attachments go in and five count as shown, against three in the preview list: being
    // shown in a note is a wider rule than being previewable.
    EXPECT_EQ(shownAttachments(n).size(), 5);
}

TEST(GalleryRules, SameMediaAndSameNote) {
    struct Case {
        const char* name;
        Media a, b;
        bool same;
    };
    // Still has the path image/x.png. Against image("z", "x.png") just one side has an id, so the
    // equal paths make them the same.
    Media noId = image("x");
    noId.id.reset();
    Media noIdOtherPath = image("y");
    noIdOtherPath.id.reset();
    Media urlA;
    urlA.url = QStringLiteral("https://a");
    Media urlB;
    urlB.url = QStringLiteral("https://b");
    const Case cases[] = {
        {"same file id, other path", image("f", "1.png"), image("f", "2.png"), true},
        {"other file ids, same path", image("f", "1.png"), image("g", "1.png"), false},
        {"one without id: paths decide", noId, image("z", "x.png"), true},
        {"no ids, other paths", noId, noIdOtherPath, false},
        {"urls only", urlA, urlA, true},
        {"other urls", urlA, urlB, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSameMedia(c.a, c.b), c.same) << c.name;
    }
    // With neither key a note does not even match itself, so two notes without keys are not taken
    // for one.
    ContentBean keyless = note("", "image", {});
    keyless.id = QString();
    EXPECT_FALSE(isSameNote(keyless, keyless));
    ContentBean byId = note("", "image", {});
    byId.unique_id = QString();
    byId.id = QStringLiteral("7");
    EXPECT_TRUE(isSameNote(byId, byId));
}

// The repeated A counts at its first, newest place: A, B remain and are reversed to B, A.
// Reversing first and then keeping the earlier copy would give A, B. Pictures inside a note keep
// their own order.
TEST(GalleryRules, OrderIsOldestNoteFirstAndDuplicatesDropped) {
    const ContentBean a = note("A", "image", {image("A1"), image("A2")});
    const ContentBean b = note("B", "textAndImage", {image("B1"), image("B2")});
    const ContentBean text = note("T", "text", {image("T1")});
    const ContentBean recycled = note("R", "image", {image("R1")}, 2);
    ContentBean vault = note("V", "image", {image("V1")});
    vault.isVault = 1;
    // Newest first, as the store gives them; A repeated.
    const MediaList got = buildPreviewMedia({a, b, a, text, recycled, vault}, a, 1, false, "all");
    EXPECT_EQ(ids(got), (QStringList{"B1", "B2", "A1", "A2"}));
    // The grid's own note is added when the list lacks it; a vault list keeps only vault notes.
    const ContentBean own = note("O", "image", {image("O1")});
    EXPECT_EQ(ids(buildPreviewMedia({a}, own, 1, false, "visible")), (QStringList{"O1", "A1", "A2"}));
    EXPECT_EQ(ids(buildPreviewMedia({a, vault}, vault, 1, true, "all")), (QStringList{"V1"}));
}

// The index counts from zero. A clicked attachment missing from the list goes to the end, so its
// index is the old length, 2, even for a PDF that the picture filter would drop.
TEST(GalleryRules, ClickedPictureFoundOrAppended) {
    const auto [index, list] = buildPreviewList({image("a"), image("b")}, image("b"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.size(), 2);
    const auto [other, appended] = buildPreviewList({image("a"), image("b")}, image("doc", "x.pdf"));
    EXPECT_EQ(other, 2);
    EXPECT_EQ(ids(appended), (QStringList{"a", "b", "doc"}));
}

// Answers with whatever the test puts in its two fields; by default it is a narrowed page without
// notes.
class FakeNotesPage final : public PreviewNotesSource {
public:
    bool showsAllNotesUnfiltered() const override { return unfiltered; }
    QList<ContentBean> visibleNotes() const override { return notes; }
    bool unfiltered = false;
    QList<ContentBean> notes;
};

class GalleryStoreTest : public test::StoreTest {
protected:
    // The offset in created is added to one fixed time and fills both time columns, so a larger
    // value means a newer note. ASSERT_TRUE needs a function returning void, and a failed insert
    // leaves just this helper.
    void add(const QString& uid, int type, qint64 created, const QStringList& images, db::RowMap extra = {}) {
        QJsonArray attachments;
        for (const QString& id : images) {
            attachments.append(QJsonObject{{"file_id", id}, {"path", "image/" + id + ".png"}});
        }
        db::RowMap row{{"id", uid},
                       {"unique_id", uid},
                       {"userId", "u1"},
                       {"status", 1},
                       {"type", QString::number(type)},
                       {"create_time", QString::number(1700000000 + created)},
                       {"update_time", 1700000000 + created},
                       {"is_archive", 0},
                       {"attachment", QString::fromUtf8(QJsonDocument(attachments).toJson())}};
        // Runs after the defaults, so an entry in extra replaces the column of the same name.
        for (const auto& [k, v] : extra.entries()) {
            row.set(k, v);
        }
        ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", row).ok()) << uid.toStdString();
    }
    void SetUp() override {
        StoreTest::SetUp();
        // B and A meet every condition of the ordinary view for u1. Each row after them breaks at
        // least one: type, archive flag, vault flag, user or status.
        add("B", 2, 10, {"B1", "B2"});
        add("A", 30, 20, {"A1", "A2"});
        add("text", 1, 30, {"T1"});
        add("archived", 2, 40, {"Z1"}, {{"is_archive", 1}});
        add("vault", 2, 50, {"V1"}, {{"is_vault", 1}});
        add("other user", 2, 60, {"O1"}, {{"userId", "u2"}});
        // Archived as well as recycled, so a query that kept is_archive = 0 would miss this row.
        add("recycled", 2, 70, {"R1"}, {{"status", 2}, {"is_archive", 1}});
        add("quote' OR '1'='1", 2, 80, {"Q1"}, {{"userId", "u1' OR '1'='1"}});
    }
};

TEST_F(GalleryStoreTest, AllNotesViewTakesEveryImageNoteOfTheUserFromTheStore) {
    const ContentBean own = note("A", "textAndImage", {image("A1"), image("A2")});
    FakeNotesPage page;
    page.unfiltered = true;
    // E1 exists on the page and not in the table; its absence from the result shows that the store
    // was asked.
    page.notes = {note("elsewhere", "image", {image("E1")})};
    const MediaList got = loadPreviewSourceList(own, {1, false, false}, &page, &store(), "u1");
    EXPECT_EQ(ids(got), (QStringList{"B1", "B2", "A1", "A2"}));
}

TEST_F(GalleryStoreTest, SourceDependsOnWhereTheGridStands) {
    const ContentBean own = note("A", "textAndImage", {image("A1"), image("A2")});
    FakeNotesPage page;
    // P stands before A here and comes out after it: the page's notes are reversed just like the
    // store's.
    page.notes = {note("P", "image", {image("P1")}), own};
    // A narrowed notes page: what the page holds.
    EXPECT_EQ(ids(loadPreviewSourceList(own, {1, false, false}, &page, &store(), "u1")),
              (QStringList{"A1", "A2", "P1"}));
    // Safety box, share layout, note detail: the note alone.
    EXPECT_EQ(ids(loadPreviewSourceList(own, {1, true, true}, &page, &store(), "u1")),
              (QStringList{"A1", "A2"}));
    // The recycle bin: status 2 from the store, without the archive condition.
    const ContentBean recycled = note("recycled", "image", {image("R1")}, 2);
    EXPECT_EQ(ids(loadPreviewSourceList(recycled, {2, false, false}, &page, &store(), "u1")),
              (QStringList{"R1"}));
    // The safety box's own list holds vault notes only.
    ContentBean vault = note("vault", "image", {image("V1")});
    vault.isVault = 1;
    EXPECT_EQ(ids(loadPreviewSourceList(vault, {1, false, true}, nullptr, &store(), "u1")),
              (QStringList{"V1"}));
}

TEST_F(GalleryStoreTest, TheQueryIsOneStatementWithBoundValues) {
    // Must exist before the query runs, because the statement is read back from the captured log.
    LogCapture logs;
    const QList<ContentBean> notes = queryAllPreviewNotes(store(), "u1' OR '1'='1", 1, false);
    ASSERT_EQ(notes.size(), 1);  // only the row whose user id is that very text
    EXPECT_EQ(notes.first().unique_id, QStringLiteral("quote' OR '1'='1"));
    const QString sql = logs.joined();
    // The text is compared as it stands, uneven spaces included, so a change in how the conditions
    // are joined fails here even if the meaning stays the same.
    EXPECT_TRUE(
        sql.contains("SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND status = ? AND is_archive = ? AND "
                     "(type = ?  OR type = ? ) AND  (is_vault = 0 OR is_vault IS NULL) ORDER BY "
                     "create_time DESC,auto_id DESC"))
        << sql.toStdString();
    EXPECT_FALSE(sql.contains("OR '1'='1"));
}

}  // namespace
}  // namespace vorlen::controls
