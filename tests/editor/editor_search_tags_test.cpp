/*
 * Checks search and replace, the tag popup, note mention search, file icons and embed data, all in
 * memory. Where timing matters a fake clock is moved by hand, so debounce, key repeat and slow
 * answers fall on exact milliseconds. The search tests give the search state a controller over a
 * real document and then look at matches, selection, text and undo together. The popup and mention
 * tests use stores that keep what they are given, so a test can seed them first and inspect them
 * afterwards.
 */
#include "editor/caret_overlay_position.h"
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/note_mention_search.h"
#include "editor/search_replace.h"
#include "editor/svg_path.h"
#include "editor/tag_heaper.h"

#include "support/fake_clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace vorlen::editor;

TEST(DocumentSearch, CaseWholeWordAndEmbeds) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc(Delta()
                         .insert(QStringLiteral("Note note NOTEbook "))
                         .insertEmbed(Embeds::divider())
                         .insert(QStringLiteral("\n")));
    CustomQuillController c(&doc, [] {});
    // The words start at 0, 5 and 10. Matching case leaves only the lowercase one at 5; asking for
    // whole words drops 10, because NOTE runs on into "book".
    EXPECT_EQ(c.search(QStringLiteral("note"), false, false), (QList<int>{0, 5, 10}));
    EXPECT_EQ(c.search(QStringLiteral("note"), true, false), (QList<int>{5}));
    EXPECT_EQ(c.search(QStringLiteral("note"), false, true), (QList<int>{0, 5}));
    SearchReplaceState s(&c);
    // An embed takes one position and is searched as U+FFFC. The text before the divider is 19
    // characters long, so it sits at 19.
    s.setFindText(QStringLiteral("\uFFFC"));
    ASSERT_EQ(s.matches(), (QList<int>{19}));
    // Setting the find text also selects the first match, and clearing it further down collapses
    // that selection.
    EXPECT_EQ(c.selection(), (TextSelection{19, 20}));
    s.setFindText(QString());
    EXPECT_TRUE(c.selection().isCollapsed());
}

TEST(SearchReplace, NavigationDebounceAndReplaceAll) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc(Delta().insert(QStringLiteral("aaaa\n")));
    CustomQuillController c(&doc, [] {});
    SearchReplaceState s(&c);
    s.setFindTextDebounced(QStringLiteral("a"));
    // Replaces the pending "a" before its delay is over, so only "aa" is searched.
    s.setFindTextDebounced(QStringLiteral("aa"));
    EXPECT_EQ(s.matchCount(), 0);
    // The debounce is 280 ms: nothing at 279, the search on the next millisecond.
    clock.clock.advance(279);
    EXPECT_EQ(s.matchCount(), 0);
    clock.clock.advance(1);
    EXPECT_EQ(s.matches(), (QList<int>{0, 1, 2}));  // the strip may show overlapping matches
    // The first match is current, so going back wraps to the last and going forward wraps to the
    // first again.
    s.previous();
    EXPECT_EQ(s.currentIndex(), 2);
    s.next();
    EXPECT_EQ(s.currentIndex(), 0);
    // Unlike the match list, replacing must not overlap: only the matches at 0 and 2 are used, so
    // "aaaa" becomes "bb".
    s.replaceAll(QStringLiteral("b"));
    EXPECT_EQ(doc.plainText(), QStringLiteral("bb\n"));
    EXPECT_EQ(c.selection(), TextSelection::collapsed(1));
    // Both replacements form a single history step: one undo brings the whole text back and leaves
    // nothing more to undo.
    c.undo();
    EXPECT_EQ(doc.plainText(), QStringLiteral("aaaa\n"));
    EXPECT_FALSE(doc.history().canUndo());
}

TEST(SearchReplace, ReplaceCurrentKeepsPlaceAndStripFollowsWritableEditor) {
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc(Delta().insert(QStringLiteral("x ab ab\n")));
    CustomQuillController c(&doc, [] {});
    SearchReplaceState s(&c);
    s.setFindText(QStringLiteral("ab"));
    // The matches are at 2 and 5; this moves from the first to the second.
    s.next();
    // The replacement contains the search text twice, so the matches become 2, 5 and 7. The
    // current one must stay at 5, where the replacement was made.
    s.replaceCurrent(QStringLiteral("abab"));
    EXPECT_EQ(doc.plainText(), QStringLiteral("x ab abab\n"));
    EXPECT_EQ(s.matches()[s.currentIndex()], 5);

    RichDocument other;
    CustomQuillController readOnly(&other, [] {});
    readOnly.setReadOnly(true);
    auto& strip = QuillSearchStrip::instance();
    // A read-only editor is not accepted, so the strip is left without a controller.
    strip.open(&readOnly);
    EXPECT_EQ(strip.controller(), nullptr);
    strip.open(&c);
    EXPECT_EQ(strip.controller(), &c);
    // The strip is one shared instance that outlives this test, so it has to let go of the local
    // controller before that is destroyed.
    strip.close();
    EXPECT_EQ(strip.controller(), nullptr);
}

namespace {
class MemoryStore final : public KeyValueAccess {
public:
    QJsonObject data;
    // A key that was never set gives an undefined value.
    QJsonValue value(const QString& key) const override { return data.value(key); }
    void setValue(const QString& key, const QJsonValue& v) override { data.insert(key, v); }
};
}  // namespace

TEST(TagPopup, RecentTagsKeepTenWithoutDuplicates) {
    MemoryStore store;
    // Stored here as JSON text, while the next test stores a real array; both forms must load.
    store.data.insert(QStringLiteral("recent_selected_tags_u1"), QStringLiteral("[\"old\"]"));
    // The user id from the callback forms the end of the storage key, so each user has a separate
    // list.
    TagHeaper popup(&store, [] { return QStringLiteral("u1"); });
    EXPECT_EQ(popup.loadRecentTags(), QStringList{QStringLiteral("old")});
    // Newest goes first and ten are kept, so after t10 the list runs from t10 down to t1; "old"
    // and t0 have dropped out.
    for (int i = 0; i < 11; ++i) {
        popup.saveRecentTag(QStringLiteral("t%1").arg(i));
    }
    // Already in the list, so it moves to the front and the size stays at ten.
    popup.saveRecentTag(QStringLiteral("t5"));
    const QStringList recent = popup.loadRecentTags();
    EXPECT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), QStringLiteral("t5"));
    EXPECT_EQ(recent.count(QStringLiteral("t5")), 1);
    EXPECT_FALSE(recent.contains(QStringLiteral("old")));
}

TEST(TagPopup, ArrowsCrossSectionsAndRepeat) {
    vorlen::test::ScopedFakeClock clock;
    MemoryStore store;
    store.data.insert(QStringLiteral("recent_selected_tags_u1"),
                      QJsonArray{QStringLiteral("r1"), QStringLiteral("r2")});
    TagHeaper popup(&store, [] { return QStringLiteral("u1"); });
    QString chosen;
    // Two recent tags and three in all. With recent tags present, the highlight starts in their
    // section.
    popup.show({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("#"),
               [&](const QString& n) { chosen = n; });
    EXPECT_TRUE(popup.isRecentSection());
    // Each key down is followed by a key up, since a key left down would start repeating.
    popup.keyDown(TagHeaper::Arrow::Down);
    popup.keyUp(TagHeaper::Arrow::Down);
    popup.keyDown(TagHeaper::Arrow::Down);  // last recent -> first of all tags
    popup.keyUp(TagHeaper::Arrow::Down);
    EXPECT_FALSE(popup.isRecentSection());
    EXPECT_EQ(popup.selectedIndex(), 0);
    popup.keyDown(TagHeaper::Arrow::Up);  // first of all tags -> last recent
    popup.keyUp(TagHeaper::Arrow::Up);
    EXPECT_TRUE(popup.isRecentSection());
    EXPECT_EQ(popup.selectedIndex(), 1);
    popup.keyDown(TagHeaper::Arrow::Down);  // held: once now, then after 300 ms every 100 ms
    clock.clock.advance(299);
    EXPECT_EQ(popup.selectedIndex(), 0);
    // The 300th millisecond gives the first repeat, and the next comes 100 ms later.
    clock.clock.advance(1);
    EXPECT_EQ(popup.selectedIndex(), 1);
    clock.clock.advance(100);
    EXPECT_EQ(popup.selectedIndex(), 2);
    // Letting go stops the repeat, so the time that passes next moves nothing.
    popup.keyUp(TagHeaper::Arrow::Down);
    clock.clock.advance(500);
    EXPECT_EQ(popup.selectedIndex(), 2);
    popup.setMarkString(QStringLiteral("#a"));  // filter mode: recent hidden, first tag highlighted
    EXPECT_EQ(popup.selectedIndex(), 0);
    // Confirming calls the callback, hides the popup and puts the tag at the front of the recent
    // list, as the checks below show.
    EXPECT_TRUE(popup.enter());
    EXPECT_EQ(chosen, QStringLiteral("a"));
    EXPECT_FALSE(popup.isShown());
    EXPECT_EQ(popup.loadRecentTags().first(), QStringLiteral("a"));
}

TEST(TagPopup, PlacementNearEdges) {
    const QSizeF screen(1000, 800);
    const QSizeF size(380, 200);
    // The popup starts 30 left of the caret, 100 - 30 = 70, with its top at 108 beside a caret
    // that spans 100 to 120.
    EXPECT_EQ(caretOverlayPosition(screen, size, QRectF(100, 100, 2, 20), std::nullopt), QPointF(70, 108));
    // Below the caret it would end at 708 + 200 = 908, past the screen height of 800. It goes
    // above instead: 472 + 200 = 672, which is 28 over the caret's top.
    EXPECT_EQ(caretOverlayPosition(screen, size, QRectF(100, 700, 2, 20), std::nullopt), QPointF(70, 472));
    // Starting at 990 - 30 = 960 it would run off the right side, so it is held 8 from the edge:
    // 1000 - 380 - 8 = 612.
    EXPECT_EQ(caretOverlayPosition(screen, size, QRectF(990, 100, 2, 20), std::nullopt), QPointF(612, 108));
}

namespace {
class FakeNoteStore final : public NoteMentionStore {
public:
    QList<NoteMentionQuery> queries;
    QCoro::Task<QList<QJsonObject>> searchNotes(const NoteMentionQuery& given) override {
        // The parameter is a reference, and the caller's object may be gone once this coroutine
        // resumes after its wait, so the query is copied first.
        const NoteMentionQuery query = given;
        queries.append(query);
        // Earlier searches answer later, as a slow query would.
        const qint64 delay = 100 - 40 * (queries.size() - 1);
        // The first query waits 100 ms, the second 60 and the third 20. A fourth would make the
        // delay negative.
        co_await vorlen::sleepFor(vorlen::Clock::instance(), delay, nullptr);
        // The row carries its own pattern, so a test can tell which search an answer belongs to.
        QList<QJsonObject> rows{QJsonObject{{QStringLiteral("searchStr"), query.likePattern}}};
        co_return rows;
    }
};
using SearchResult = std::optional<std::optional<QList<QJsonObject>>>;
// The outer optional is filled when the search ends; the inner one stays empty if a newer search
// overtook it. The mark is taken by value so that it lives as long as the coroutine, and the
// output must outlive the task.
QCoro::Task<> runSearch(NoteMentionSearch* search, QString mark, SearchResult* out) {
    *out = co_await search->search(mark);
}
}  // namespace

TEST(NoteMention, EscapesPatternsAndKeepsNewestSearch) {
    // The leading @ and the outer blanks go, then %, _ and the backslash are escaped so that they
    // match literally, and a % is put at each end.
    EXPECT_EQ(NoteMentionSearch::likePatternForMark(QStringLiteral("@ 50%_a\\b ")),
              QStringLiteral("%50\\%\\_a\\\\b%"));
    // A bare mark gives an empty pattern, not a "%%" that would match every title.
    EXPECT_EQ(NoteMentionSearch::likePatternForMark(QStringLiteral("@")), QString());
    vorlen::test::ScopedFakeClock clock;
    FakeNoteStore store;
    NoteMentionSearch search(&store, [] { return QStringLiteral("u1"); });
    SearchResult first;
    SearchResult second;
    auto a = runSearch(&search, QStringLiteral("@a"), &first);
    auto b = runSearch(&search, QStringLiteral("@ab"), &second);
    // Longer than the store's longest delay of 100 ms, so both searches have ended.
    clock.clock.advance(200);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->has_value());
    ASSERT_TRUE(second->has_value());
    EXPECT_EQ((*second)->first().value(QStringLiteral("searchStr")), QStringLiteral("%ab%"));
    EXPECT_EQ(store.queries[0].userId, QStringLiteral("u1"));
    // Blanks are removed first, then the seven characters left are cut to six and ">>" is added.
    // The one-character title below gives way to a fixed label.
    EXPECT_EQ(quoteTitle(QStringLiteral(" 今天 天气很好呀")), QStringLiteral("今天天气很好>>"));
    EXPECT_EQ(quoteTitle(QStringLiteral("短")), QStringLiteral("引用内容>>"));
}

TEST(FileTypeIcons, Table) {
    // The type must match exactly, case included: "docx" has an icon, but "doc", "PDF" and a null
    // string get the one for unknown files.
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("zip"), QStringLiteral("assets/svg/ic_yasuobao.svg")},
        {QStringLiteral("rar"), QStringLiteral("assets/svg/ic_yasuobao.svg")},
        {QStringLiteral("7z"), QStringLiteral("assets/svg/ic_yasuobao.svg")},
        {QStringLiteral("xz"), QStringLiteral("assets/svg/ic_yasuobao.svg")},
        {QStringLiteral("pptx"), QStringLiteral("assets/svg/ic_ppt.svg")},
        {QStringLiteral("docx"), QStringLiteral("assets/svg/ic_word.svg")},
        {QStringLiteral("a3d"), QStringLiteral("assets/svg/ic_3d.svg")},
        {QStringLiteral("apk"), QStringLiteral("assets/svg/ic_application.svg")},
        {QStringLiteral("pdf"), QStringLiteral("assets/svg/ic_pdf.svg")},
        {QStringLiteral("doc"), QStringLiteral("assets/svg/ic_unkonwnFile.svg")},
        {QStringLiteral("xlsx"), QStringLiteral("assets/svg/ic_unkonwnFile.svg")},
        {QStringLiteral("PDF"), QStringLiteral("assets/svg/ic_unkonwnFile.svg")},
        {QString(), QStringLiteral("assets/svg/ic_unkonwnFile.svg")},
    };
    for (const auto& [type, icon] : cases) {
        EXPECT_EQ(SvgPath::getSvgPath(type), icon) << type.toStdString();
    }
    EXPECT_TRUE(SvgPath::isArchive(QStringLiteral("bz2")));
    EXPECT_FALSE(SvgPath::isArchive(QStringLiteral("pdf")));
}

TEST(EmbedCatalogue, DataFormsAreReadAlike) {
    const QJsonObject media{{QStringLiteral("file_id"), QStringLiteral("f")}, {QStringLiteral("size"), 3}};
    // The embed wraps the media object under its kind. Reading must give the same object from that
    // inner value and from the bare object.
    const QJsonObject embed = Embeds::media(embed_kind::kImage, media);
    EXPECT_EQ(Embeds::mediaData(embed.value(embed_kind::kImage)), media);
    EXPECT_EQ(Embeds::mediaData(media), media);
    TableData t{{QStringLiteral("h")}, {{QStringLiteral("c")}}, {QStringLiteral("left")}};
    EXPECT_EQ(TableData::fromJson(t.toJson()), t);
    // A table is also accepted as JSON text, not only as an object.
    EXPECT_EQ(TableData::fromJson(QString::fromUtf8(QJsonDocument(t.toJson()).toJson())), t);
    EXPECT_FALSE(TableData::fromJson(QJsonObject{{QStringLiteral("rows"), QJsonArray{QJsonArray{1}}}}));
    // Every cell comes back as it was: quotes, backslashes, control and astral characters, a lone
    // surrogate, an empty and a missing cell.
    const QStringList cells = {QStringLiteral("a\"b"),
                               QStringLiteral("c\\d"),
                               QStringLiteral("e\nf\u0001g"),
                               QStringLiteral("表 😀"),
                               QString(QChar(0xD800)) + QStringLiteral("x"),
                               QStringLiteral(""),
                               QString()};
    // The odd cell is put both in the headers and in a row, because either could lose it. The
    // comparison is on JSON values, not on UTF-8 text, which cannot carry a lone surrogate. A null
    // cell compares equal to the empty string it comes back as.
    for (const QString& cell : cells) {
        const TableData odd{
            {cell, QStringLiteral("h")}, {{QStringLiteral("c"), cell}}, {QStringLiteral("left")}};
        const QJsonObject json = odd.toJson();
        EXPECT_EQ(json.value(QStringLiteral("headers")).toArray().at(0).toString(), cell);
        EXPECT_EQ(json.value(QStringLiteral("rows")).toArray().at(0).toArray().at(1).toString(), cell);
        EXPECT_EQ(TableData::fromJson(json), odd) << cell.toStdString();
        EXPECT_EQ(Embeds::table(odd), (QJsonObject{{embed_kind::kTable, json}}));
    }
    EXPECT_FALSE(Embeds::isKnownKind(QStringLiteral("other-kind")));
    // An unknown embed stays in the document unchanged.
    RichDocument doc(Delta().insertEmbed({{QStringLiteral("other-kind"), 7}}).insert(QStringLiteral("\n")));
    EXPECT_EQ(doc.delta().ops()[0].embed, (QJsonObject{{QStringLiteral("other-kind"), 7}}));
}
