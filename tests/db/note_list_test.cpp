/*
 * Checks the note list query, its count and the per-type totals against one shared set of rows.
 * SetUp() writes that set before each test; a test then fills a NoteListFilter and compares the
 * unique ids returned, newest first unless a search ranks them. Ten of the rows are main notes
 * that an empty filter lists. The others are a vault note, another user's note, a deleted note and
 * two append records, and these must not appear as entries of their own in that list.
 */
#include "db/note_list_action_helper.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;
using vorlen::db::RowMap;
using vorlen::test::StoreTest;

namespace {

class NoteListTest : public StoreTest {
protected:
    // Creation times are small offsets from this base, so a larger offset means a newer note.
    static constexpr qint64 kEpoch = 1700000000;
    // Writes a live note of user u1 that is searchable by its own id. The entries of extra replace
    // the defaults, which is how a test changes the user, the status or the search text.
    void add(const QString& uid, int type, qint64 created, RowMap extra = {}) {
        RowMap row{{"id", uid},
                   {"unique_id", uid},
                   {"userId", "u1"},
                   {"status", 1},
                   {"type", QString::number(type)},
                   {"create_time", QString::number(kEpoch + created)},
                   {"update_time", kEpoch + created},
                   {"searchStr", uid},
                   {"is_archive", 0}};
        for (const auto& [k, v] : extra.entries()) {
            row.set(k, v);
        }
        ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", row).ok()) << uid.toStdString();
    }
    void tag(const QString& uid, const QString& name) {
        store().insert("TABLE_BLOCK_TAG", RowMap{{"unique_id", uid}, {"name", name}, {"userId", "u1"}});
    }
    // Runs the list query and keeps just the unique ids, in the order returned, so one comparison
    // covers both selection and sorting.
    QStringList ids(const NoteListFilter& f) {
        QStringList out;
        for (const auto& item : NoteListActionHelper::instance().queryNoteList(f)) {
            out.append(item.row.value("unique_id").toString());
        }
        return out;
    }
    void SetUp() override {
        // The base class has to prepare the store before the first row can be written.
        StoreTest::SetUp();
        add("text1", 1, 100, RowMap{{"searchStr", "apple pie"}});
        add("img1", 2, 110, RowMap{{"attachment", R"([{"name":"cat.png"}])"}});
        add("img2", 30, 120, RowMap{{"attachment", R"([{"name":"x","is_iframe":1}])"}});
        add("vid1", 4, 130);
        // A note of type 1 whose attachment has source_type 4: the tests expect it under text as
        // well as under video.
        add("linkvid", 1, 140,
            RowMap{{"attachment", R"([{"name":"v","source_type":4}])"}, {"searchStr", "banana"}});
        add("voice1", 3, 150, RowMap{{"is_collect", 1}});
        add("todo1", 1, 160, RowMap{{"is_todo", 1}, {"folder_id", 5}, {"searchStr", "banana split"}});
        add("arch1", 1, 170, RowMap{{"is_archive", 1}});
        add("vault1", 1, 180, RowMap{{"is_vault", 1}, {"searchStr", QVariant()}});
        add("other", 1, 190, RowMap{{"userId", "u2"}});
        add("deleted", 1, 200, RowMap{{"status", -1}});
        add("pct", 1, 210, RowMap{{"searchStr", "100% sure"}});
        add("pct2", 1, 220, RowMap{{"searchStr", "1000 sure"}});
        // Append records of text1: one holds "banana", so text1 matches that word once.
        add("app1", 1, 300, RowMap{{"parent_id", "text1"}, {"searchStr", "banana one"}});
        add("app2", 1, 301, RowMap{{"parent_id", "text1"}, {"searchStr", "banana two"}});
        tag("img1", "red");
        // The tag belongs to the append record, not to text1 itself. The tag tests rely on that
        // difference.
        tag("app1", "blue");
        tag("vid1", "red");
    }
};

}  // namespace

TEST_F(NoteListTest, TypeFilterCombinations) {
    struct Case {
        QStringList types;
        QStringList expected;
    };
    // Type names are accepted in either letter case and may repeat without listing a note twice.
    // The archived note is part of "all".
    const QList<Case> cases = {
        {{"all"}, {"pct2", "pct", "arch1", "todo1", "voice1", "linkvid", "vid1", "img2", "img1", "text1"}},
        {{"ALL", "all"},
         {"pct2", "pct", "arch1", "todo1", "voice1", "linkvid", "vid1", "img2", "img1", "text1"}},
        {{"textAndImage", "image"}, {"img1"}},
        {{"image", "textAndImage", "text"},
         {"pct2", "pct", "arch1", "todo1", "linkvid", "img2", "img1", "text1"}},
        {{"video", "textAndVideo"}, {"linkvid", "vid1"}},
        {{"voice", "audio"}, {"voice1"}},
        {{"4"}, {"vid1"}},
    };
    for (const Case& c : cases) {
        NoteListFilter f;
        f.blockTypes = c.types;
        EXPECT_EQ(ids(f), c.expected) << c.types.join(",").toStdString();
    }
}

TEST_F(NoteListTest, TwoWordSearchOrdersByWordAndListsOnce) {
    NoteListFilter f;
    // The two spaces check that an empty piece between words is not treated as a word.
    f.searchText = "apple  banana";
    const QStringList found = ids(f);
    // text1 matches "apple" (first word) and, through its append records, "banana".
    EXPECT_EQ(found, (QStringList{"text1", "todo1", "linkvid"}));
    f.searchText = "cat.png";
    EXPECT_EQ(ids(f), QStringList{"img1"}) << "attachment names are searched";
    f.searchText = "   ";
    f.tagName = "red";
    EXPECT_EQ(ids(f), (QStringList{"vid1", "img1"})) << "blank search is no search";
    EXPECT_EQ(NoteListActionHelper::instance().countNoteList([] {
        NoteListFilter g;
        g.searchText = "banana";
        return g;
    }()),
              3);
}

TEST_F(NoteListTest, PercentAndUnderscoreMatchLiterally) {
    NoteListFilter f;
    // As a LIKE wildcard the percent sign would also match "1000 sure" in pct2.
    f.searchText = "100%";
    EXPECT_EQ(ids(f), QStringList{"pct"});
    // This note would match a_b if the underscore stood for any single character.
    add("axb", 1, 230, RowMap{{"searchStr", "axb"}});
    f.searchText = "a_b";
    EXPECT_TRUE(ids(f).isEmpty());
    // A single backslash is searched for as ordinary text too, and no note contains one.
    f.searchText = "\\";
    EXPECT_TRUE(ids(f).isEmpty());
}

TEST_F(NoteListTest, TagFolderDateArchiveAndVaultIsolation) {
    NoteListFilter f;
    f.tagName = "blue";
    EXPECT_EQ(ids(f), QStringList{"text1"}) << "matched through an append record";
    f = {};
    // Several tags are joined by "or": a note needs just one of them.
    f.tagNames = QStringList{"blue", "red"};
    EXPECT_EQ(ids(f), (QStringList{"vid1", "img1", "text1"}));
    f = {};
    f.isNoTag = true;
    EXPECT_FALSE(ids(f).contains("img1"));
    EXPECT_TRUE(ids(f).contains("text1")) << "its own rows carry no tag";
    f = {};
    f.folderId = 5;
    EXPECT_EQ(ids(f), QStringList{"todo1"});
    // A folder id of -1 sets no folder condition, so all ten main notes come back.
    f.folderId = -1;
    EXPECT_EQ(ids(f).size(), 10);
    f = {};
    f.isNoFolder = true;
    EXPECT_FALSE(ids(f).contains("todo1"));
    f = {};
    // Both ends of the range are inclusive: the notes at offsets 110 and 130 are returned with the
    // one at 120.
    f.startTime = kEpoch + 110;
    f.endTime = kEpoch + 130;
    EXPECT_EQ(ids(f), (QStringList{"vid1", "img2", "img1"}));
    // startTime is still set. If it were applied alone, text1 at offset 100 would drop out and 9
    // notes would remain.
    f.endTime = 0;
    EXPECT_EQ(ids(f).size(), 10) << "no end, no date condition";
    f = {};
    // Setting this flag hides archived notes; without it they are listed.
    f.is_archive = true;
    EXPECT_FALSE(ids(f).contains("arch1"));
    f = {};
    f.isSafetyBox = true;
    // The vault note appears when the safety box is asked for, and then without any ordinary
    // notes.
    EXPECT_EQ(ids(f), QStringList{"vault1"});
    f = {};
    f.isTodo = true;
    EXPECT_EQ(ids(f), QStringList{"todo1"});
    f = {};
    f.isCollect = true;
    EXPECT_EQ(ids(f), QStringList{"voice1"});
}

TEST_F(NoteListTest, AppendRecordsAttachedAndLookUps) {
    NoteListFilter f;
    f.searchText = "apple";
    const auto items = NoteListActionHelper::instance().queryNoteList(f);
    ASSERT_EQ(items.size(), 1);
    // The search word occurs in text1 itself and in neither append record, yet both records are
    // attached.
    ASSERT_EQ(items[0].appendRecords.size(), 2);
    EXPECT_EQ(items[0].appendRecords[0].value("unique_id").toString(), "app2") << "newest first";
    const auto note = NoteListActionHelper::toNote(items[0]);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->unique_id, QString("text1"));
    EXPECT_EQ(note->appendRecords.size(), 2);
    auto one = NoteListActionHelper::instance().findNoteByUniqueId("text1");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->appendRecords.size(), 2);
    EXPECT_FALSE(NoteListActionHelper::instance().findNoteByUniqueId("other")) << "another user's note";
    db::NoteListActionHelper::ByIdsOptions o;
    o.isRecycle = false;
    o.isUpdateSort = true;
    EXPECT_EQ(NoteListActionHelper::instance().queryNoteListByIds({"deleted", "img1", "arch1"}, o).size(), 1);
    // An empty id list gives an empty result, not the whole list.
    EXPECT_TRUE(NoteListActionHelper::instance().queryNoteListByIds({}).isEmpty());
}

TEST_F(NoteListTest, PagingReadsTheRightRows) {
    for (int i = 0; i < 200; ++i) {
        // These notes are newer than those from SetUp(), which therefore sort behind them. Padding
        // to three digits keeps the names in step with the times.
        add(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), 1, 1000 + i);
    }
    NoteListFilter f;
    // Pages count from 1, so page 3 skips 2 * 60 = 120 rows. The newest note is p199, which puts
    // p079 in row 121.
    f.page = 3;
    f.pageSize = 60;
    const QStringList page = ids(f);
    ASSERT_EQ(page.size(), 60);
    // Rows 121..180 of newest-first: p079 down to p020.
    EXPECT_EQ(page.first(), "p079");
    EXPECT_EQ(page.last(), "p020");
}

TEST_F(NoteListTest, CountNoteAllType) {
    const auto counts = NoteListActionHelper::instance().countNoteAllType({}, "u1");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->textCount, 6);  // text1 linkvid todo1 arch1 pct pct2
    // vid1 and linkvid. The totals overlap, since linkvid is counted as text as well.
    EXPECT_EQ(counts->videoCount, 2);
    EXPECT_EQ(counts->voiceCount, 1);
    // image, textAndImage, video and voice rows (4) less the video (2) and voice (1) counts.
    EXPECT_EQ(counts->imageCount, 1);
    EXPECT_EQ(counts->noteTotal, 10);
    EXPECT_EQ(counts->todoCount, 1);
    EXPECT_EQ(counts->collectCount, 1);
    EXPECT_EQ(counts->totalCount, 9) << "archived notes are left out";
    const QJsonObject json = counts->toJson();
    EXPECT_EQ(json.keys().size(), 11);
    // A user without notes gets a result equal to a default model, not a missing one.
    EXPECT_EQ(NoteListActionHelper::instance().countNoteAllType({}, "nobody")->toJson(),
              db::NoteCountModel{}.toJson());
}

TEST_F(NoteListTest, CountsCountEachNoteOnce) {
    // img1 carries two tags; a second row of vid1 is refused (one row per note).
    tag("img1", "green");
    // Repeats a tag the note was given in SetUp(); the count for "red" must stay at 2 whether or
    // not the store keeps the second row.
    tag("img1", "red");
    EXPECT_FALSE(
        store()
            .insertNote(
                "TABLE_NOTE_LIST",
                RowMap{{"id", "vid1"}, {"unique_id", "vid1"}, {"userId", "u1"}, {"status", 1}, {"type", "4"}})
            .ok());
    struct Case {
        const char* name;
        std::function<void(NoteListFilter&)> filter;
        qint64 count;
    };
    const QList<Case> cases = {
        {"tag with a note tagged twice", [](NoteListFilter& f) { f.tagName = "red"; }, 2},
        {"type", [](NoteListFilter& f) { f.blockTypes = {"video"}; }, 1},
    };
    for (const Case& c : cases) {
        NoteListFilter f;
        c.filter(f);
        EXPECT_EQ(NoteListActionHelper::instance().countNoteList(f), c.count) << c.name;
    }
    const auto counts = NoteListActionHelper::instance().countNoteAllType({}, "u1");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->videoCount, 2) << "vid1 and linkvid, each once";
}
