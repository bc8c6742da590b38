// A list holding one card of every note type with its status rows, saved as pictures in a light
// and the dark palette for review (under Xvfb in CI).
#include <QCoreApplication>
#include <QDir>
#include <QScrollBar>

#include "card_fixture.h"
#include "foundation/theme.h"
#include "notes/cards/link_parse_tasks.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "support/screenshot_checks.h"

using namespace vorlen;

// Stores notes through the fixture, loads them into one list and grabs the whole card view as an
// image, once with no colours set and once with the dark scheme's. Both tests first check that the
// list holds one card for each row of their table, then size a window tall enough for the cards,
// show it and repaint before the grabs. The first test also judges the pixels of each visible card
// and reads header labels from the card layouts. The second saves its pictures and checks that
// each card was measured.
class CardsScreenshotTest : public test::CardViewTest {};

TEST_F(CardsScreenshotTest, OneCardOfEveryTypeInLightAndDark) {
    const QString pic = R"([{"id":"f1","path":"a.png"}])";
    struct Row {
        const char* uid;
        const char* type;
        // Columns added to the stored note or replacing its defaults; the type is kept apart and
        // put into a copy of this map in the loop below.
        db::RowMap extra;
    } rows[] = {
        {"text", "1", {}},
        {"textAndImage", "30", {{"attachment", pic}}},
        {"image", "2", {{"attachment", pic}, {"content", R"([{"insert":"\n"}])"}}},
        {"video", "4", {}},
        {"textAndVideo", "31", {}},
        {"file", "5", {{"file_summary_status", 3}}},
        {"fileTooLong", "5", {{"file_summary_status", 5}}},
        {"location",
         "6",
         {{"content", "[]"}, {"attr", R"({"location":"116.397,39.909","label":"家,一街,城"})"}}},
        {"voice", "3", {}},
        {"longNote", "9", {}},
        {"link", "8", {}},
        {"failed", "1", {{"isUploadSuccess", "3"}}},
        {"waiting", "1", {{"isUploadSuccess", "0"}}},
        {"locked", "1", {{"encipher_status", 1}}},
        {"todo", "1", {{"is_todo", 1}, {"is_top", 1}}},
        {"records", "1", {}},
        {"recordsOpen", "1", {}},
    };
    // Each stored note takes the next number, so no two share one: the 17 rows use 1720000000 to
    // 1720000016 and the appended records go on from 1720000017.
    qint64 t = 1720000000;
    for (const Row& r : rows) {
        db::RowMap extra = r.extra;
        extra.set("type", QString::fromLatin1(r.type));
        storeNote(QString::fromLatin1(r.uid), t++, extra);
    }
    // Append records under two notes, one of them expanded: waiting, failed, with a picture.
    for (const char* parent : {"records", "recordsOpen"}) {
        const QString p = QString::fromLatin1(parent);
        // The parent_id makes this a record under its parent instead of a card of its own. The two
        // parents get three records each, so 23 notes are stored, yet the list below must still
        // count 17.
        storeNote(
            p + "-waiting", t++,
            {{"parent_id", p}, {"isUploadSuccess", "0"}, {"content", R"([{"insert":"待同步的追记\n"}])"}});
        storeNote(
            p + "-failed", t++,
            {{"parent_id", p}, {"isUploadSuccess", "3"}, {"content", R"([{"insert":"上传失败的追记\n"}])"}});
        storeNote(p + "-picture", t++, {{"parent_id", p}, {"type", "30"}, {"attachment", pic}});
    }
    // The expanded flag is set through a static call and so is not tied to this fixture. It has to
    // be set before the view is shown, and the last line of the test takes it back so that later
    // tests in the same process start collapsed.
    notes::AppendRecordListRules::setExpanded("recordsOpen", true);
    loadStored();
    ASSERT_EQ(controller->contentList().size(), int(std::size(rows)));
    auto d = deps();
    // Only the note "image" reports a recognition task, a failed one, so its status row is in the
    // picture; nullopt means there is no task for the note.
    d.ocrTask = [](const QString& uid) -> std::optional<notes::cards::OcrTaskStatus> {
        return uid == "image" ? std::optional(notes::cards::OcrTaskStatus::failed) : std::nullopt;
    };
    // The height lets nearly all 17 cards be painted without scrolling. A new row in the table may
    // need a taller window, or the checks that allow for two missing cards will fail.
    window->resize(620, 3350);
    show(d);
    view->viewport()->repaint();
    // An empty optional leaves the view on the current theme; the dark pass hands over its own
    // colours. The expected page colour below is chosen by the same condition.
    for (const auto& [name, colors] :
         {std::pair<const char*, std::optional<ThemeColors>>{"cards_light", std::nullopt},
          std::pair<const char*, std::optional<ThemeColors>>{"cards_dark",
                                                             Theme::forScheme(ColorScheme::dark).colors}}) {
        view->setThemeColors(colors);
        view->verticalScrollBar()->setValue(0);
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const QColor page = colors ? colors->fieldBackground : Theme::current().colors.fieldBackground;
        // The grab covers the whole view with its frame, so the viewport's point (2, 2) is mapped
        // into view coordinates before the pixel is read.
        EXPECT_EQ(image.pixelColor(view->viewport()->mapTo(view, QPoint(2, 2))), page) << name;
        // Every card in sight is drawn: its header, text and rows stand out of the page.
        const QRect sight = view->viewport()->geometry();
        int seen = 0;
        for (int i = 0; i < controller->contentList().size(); ++i) {
            // cardRect counts from the viewport's corner and the image from the view's, hence the
            // shift. The intersection then cuts off what is scrolled out of sight.
            const QRect card = view->cardRect(i).translated(sight.topLeft()).intersected(sight);
            // A card with under 40 px in sight shows too little to judge. If the sight ends at
            // 3350, a card starting at 3300 keeps 50 px and is checked, while one starting at 3320
            // keeps 30 and is skipped.
            if (card.height() < 40) {
                continue;
            }
            ++seen;
            EXPECT_FALSE(test::shots::isBlank(image, card)) << name << ": card " << i << " is blank";
            // More than half a percent of the card's pixels must differ from the page colour.
            EXPECT_GT(test::shots::shareOtherThan(image, card, page), 0.005)
                << name << ": card " << i << " shows little but the page";
        }
        // With 17 rows at least 15 cards must have been judged, otherwise the loop could pass by
        // skipping them all.
        EXPECT_GE(seen, int(std::size(rows)) - 2) << name;
        EXPECT_TRUE(test::shots::saveForReview(image, QString::fromLatin1(name) + QStringLiteral(".png")))
            << name;
    }
    // Gives an empty string when the note is not listed, has no layout or has no header action, so
    // a missing card shows up as a failed comparison and not as a crash.
    auto firstLabel = [&](const QString& uid) {
        const auto& list = controller->contentList();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].unique_id == uid) {
                const auto l = view->cardLayout(i);
                return l && !l->actions.isEmpty() ? l->actions.first().action.label : QString();
            }
        }
        return QString();
    };
    EXPECT_EQ(firstLabel("failed"), "点击重发");
    EXPECT_EQ(firstLabel("waiting"), "待同步");
    EXPECT_GE(view->measuredCount(), int(std::size(rows)) - 2) << "the tall view measured nearly every card";
    notes::AppendRecordListRules::setExpanded("recordsOpen", false);
}

namespace {

/// Offers the extraction and summary rows' retry and cancel, as the link collection will.
class OfferedLinkParse final : public notes::cards::LinkParseTasks {
public:
    void reParseTask(const ContentBean&) override {}
    void cancelParseTask(const ContentBean&) override {}
};

}  // namespace

TEST_F(CardsScreenshotTest, TheLinkAndPlaceRowsInEveryState) {
    const QString three =
        R"([{"id":"p1","path":"a.png"},{"id":"p2","path":"b.png"},{"id":"p3","path":"c.png"}])";
    // The video has no path of its own; its address sits in the nested iframe_content.
    const QString video =
        R"([{"id":"v1","is_iframe":1,"source_type":4,"iframe_content":{"play_url":"https://v.test/1"}}])";
    const QString link = R"([{"insert":"https://example.com/article\n"}])";
    struct Row {
        const char* uid;
        // Holds the type as well, so these rows are stored as they stand.
        db::RowMap extra;
    } rows[] = {
        {"place",
         {{"type", "6"},
          {"content", "[]"},
          {"attr", R"({"location":"116.397,39.909","label":"家,一街,城"})"}}},
        {"extracting", {{"type", "30"}, {"content", link}, {"share_parse_task_status", 1}}},
        {"extractFailed", {{"type", "30"}, {"content", link}, {"share_parse_task_status", 3}}},
        {"summaryRunning",
         {{"type", "30"}, {"content", link}, {"collect_summary_type", 1}, {"share_parse_status", 1}}},
        {"summaryFailed",
         {{"type", "30"}, {"content", link}, {"collect_summary_type", 1}, {"share_parse_status", 3}}},
        {"summaryBare",
         {{"type", "30"},
          {"content", link},
          {"collect_summary_type", 1},
          {"share_parse_status", 2},
          {"title", "一篇没有配图的文章"}}},
        {"summaryThree",
         {{"type", "30"},
          {"content", link},
          {"collect_summary_type", 1},
          {"share_parse_status", 2},
          {"title",
           "三张图的文章：标题很长很长很长，长到要在第二行用省略号截断，才能看出两行的上限到底在哪里"},
          {"attachment", three}}},
        {"summaryVideo",
         {{"type", "30"},
          {"content", link},
          {"collect_summary_type", 1},
          {"share_parse_status", 2},
          {"title", "一段视频"},
          {"attachment", video}}},
    };
    qint64 t = 1720000000;
    for (const Row& r : rows) {
        storeNote(QString::fromLatin1(r.uid), t++, r.extra);
    }
    loadStored();
    ASSERT_EQ(controller->contentList().size(), int(std::size(rows)));
    OfferedLinkParse parse;
    auto d = deps();
    d.linkParse = &parse;
    // Unlike the first test this one allows for no missing card: all eight must fit into this
    // height, because the measured count at the end has to equal the number of rows.
    window->resize(620, 1500);
    show(d);
    view->viewport()->repaint();
    for (const auto& [name, colors] :
         {std::pair<const char*, std::optional<ThemeColors>>{"cards_link_rows_light", std::nullopt},
          std::pair<const char*, std::optional<ThemeColors>>{"cards_link_rows_dark",
                                                             Theme::forScheme(ColorScheme::dark).colors}}) {
        view->setThemeColors(colors);
        view->verticalScrollBar()->setValue(0);
        const QImage image = view->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(test::shots::saveForReview(image, QString::fromLatin1(name) + QStringLiteral(".png")))
            << name;
    }
    EXPECT_EQ(view->measuredCount(), int(std::size(rows))) << "every card in one picture";
}
