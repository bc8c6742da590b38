// The rows a card draws under its text for a collected link and a place: the extraction box and
// its failure row, the AI summary row in each state, and the map picture; pressed on the real
// painted list over the page controller and the store.
#include <QAbstractButton>
#include <QLabel>

#include "card_fixture.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "foundation/theme.h"
#include "notes/cards/link_parse_tasks.h"
#include "notes/ui/card_body_rows.h"

using namespace vorlen;
using namespace vorlen::notes::ui;

namespace {

/// The link collection is the sharing issue's; the card only starts its calls.
class RecordingLinkParse final : public notes::cards::LinkParseTasks {
public:
    // Each call is kept as one "verb:uid" string, so a single list comparison checks which calls
    // came, for which note and in what order.
    void reParseTask(const ContentBean& note) override {
        calls << "reParse:" + note.unique_id.value_or(QString());
    }
    void cancelParseTask(const ContentBean& note) override {
        calls << "cancel:" + note.unique_id.value_or(QString());
    }
    QStringList calls;
};

// Three pictures give a finished summary something to open, which brings its arrow and its count
// badge; the "[]" cases are the counterpart with nothing collected.
const char* const kThreePictures =
    R"([{"id":"p1","path":"a.png"},{"id":"p2","path":"b.png"},{"id":"p3","path":"c.png"}])";

}  // namespace

// Tests store their rows and call loadStored() before show(), then take a part's rectangle from
// partRect() and click at offsets inside it. A test that wants the link actions passes parse
// through deps() before show(); its calls pile up until the test clears them.
class CardBodyRowsTest : public test::CardViewTest {
protected:
    // Looks the uid up in the controller's current list on every call, so no index is kept across
    // a reload. An unknown uid gives -1.
    int indexOf(const QString& uid) {
        const auto& list = controller->contentList();
        for (int i = 0; i < list.size(); ++i) {
            if (list[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    /// The part's rectangle in viewport coordinates after the card was scrolled into view.
    QRect partRect(const QString& uid, MediaPart part) {
        const int i = indexOf(uid);
        view->scrollToNote(i);
        // The repaint runs at once, so the layout and card rectangle read below belong to the
        // scroll position just set.
        view->viewport()->repaint();
        const auto l = view->cardLayout(i);
        // A card without a layout and a card without the part both give an empty rectangle, which
        // the callers' height checks turn into a failure.
        if (!l) {
            return {};
        }
        for (const auto& p : l->parts) {
            if (p.part == part) {
                // Layout rectangles count from the card's corner, so the card's own position is
                // added. The result holds only until the list scrolls again: asking for another
                // note's part can make an earlier rectangle stale.
                return p.rect.translated(view->cardRect(i).topLeft());
            }
        }
        return {};
    }
    // Looks among the top-level windows first and then among the children of the test window, so
    // the dialog is found whichever way it is parented. Only a visible one counts, so one that is
    // closed but not yet deleted reads as none.
    controls::AffirmDialogWidget* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<controls::AffirmDialogWidget*>(w); d && d->isVisible()) {
                return d;
            }
        }
        for (auto* d : window->findChildren<controls::AffirmDialogWidget*>()) {
            if (d->isVisible()) {
                return d;
            }
        }
        return nullptr;
    }
    RecordingLinkParse parse;
};

TEST_F(CardBodyRowsTest, TheExtractionBoxAsksBeforeCancellingAndTheFailureRowRetriesOrCancelsAtOnce) {
    storeNote("parsing", 1720000000, db::RowMap{{"type", "30"}, {"share_parse_task_status", 1}});
    storeNote("failed", 1720000100, db::RowMap{{"type", "30"}, {"share_parse_task_status", 3}});
    loadStored();
    auto d = deps();
    d.linkParse = &parse;
    show(d);

    const QRect box = partRect("parsing", MediaPart::extractBox);
    // Only the height is really checked here, as the width is compared with itself.
    ASSERT_EQ(box.size(), QSize(box.width(), 110));
    // The close icon in the box's upper right corner (the box is 160 wide).
    const QPoint close = box.topLeft() + QPoint(160 - 6 - 6, 6 + 6);
    // The middle of the 160 by 110 box, well away from the close icon at (148, 12).
    click(box.topLeft() + QPoint(80, 55));
    EXPECT_TRUE(parse.calls.isEmpty()) << "the box itself is the card's";
    EXPECT_EQ(openDialog(), nullptr);
    // Opened notes are read only after the test clock has moved on, so a tap that is held back has
    // come through. The checks that nothing opened need the same step, or they would pass too
    // early.
    clock.advance(300);
    EXPECT_EQ(ops.opened, QStringList{"parsing"});
    ops.opened.clear();

    // Declining comes first on purpose: the calls are not cleared between rounds, so the list must
    // still be empty after the first round and hold exactly one cancel after the second.
    for (const bool confirm : {false, true}) {
        click(close);
        controls::AffirmDialogWidget* dialog = openDialog();
        ASSERT_NE(dialog, nullptr) << confirm;
        EXPECT_EQ(dialog->titleLabel()->text(), "提示");
        EXPECT_EQ(dialog->contentLabel()->text(), "确定要取消提取内容吗？");
        EXPECT_EQ(dialog->confirmButton()->text(), "确定");
        (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
        // Waiting for the dialog to go also keeps the next round's openDialog() from finding this
        // one.
        EXPECT_TRUE(test::waitUntil([&] { return openDialog() == nullptr; })) << "either button closes it";
        EXPECT_EQ(parse.calls, confirm ? QStringList{"cancel:parsing"} : QStringList{}) << confirm;
    }
    clock.advance(300);
    EXPECT_TRUE(ops.opened.isEmpty()) << "the close icon takes its tap alone";

    parse.calls.clear();
    // The failure row is reported as the same part as the box and is told apart by its height, 20
    // instead of 110. Asking for it may scroll the list, so the clicks on the first box have to be
    // finished by now.
    const QRect row = partRect("failed", MediaPart::extractBox);
    ASSERT_EQ(row.height(), 20);
    // The row's words are measured with the theme's 12 font, so the click points follow whatever
    // font the machine has.
    const QFontMetrics fm(Theme::current().font(12));
    const int retryX = fm.horizontalAdvance("内容提取失败") + 10;
    click(row.topLeft() + QPoint(retryX + 10, 10));
    // Skips the retry words and a gap of 10, then goes 5 into the cancel words. If both texts were
    // 72 wide, retryX would be 82, the retry click at 92 and this one at 82 + 72 + 10 + 5 = 169.
    click(row.topLeft() + QPoint(retryX + fm.horizontalAdvance("点击重新提取") + 10 + 5, 10));
    EXPECT_EQ(parse.calls, (QStringList{"reParse:failed", "cancel:failed"}));
    EXPECT_EQ(openDialog(), nullptr) << "a failed extraction stops without asking";
}

// deps() is used without setting linkParse. Status 0 draws the extraction box just as status 1
// does in the other tests.
TEST_F(CardBodyRowsTest, WithoutTheLinkCollectionTheRowsShowTheirStateAndOfferNoAction) {
    storeNote("parsing", 1720000000, db::RowMap{{"type", "30"}, {"share_parse_task_status", 0}});
    storeNote("summary", 1720000100,
              db::RowMap{{"type", "30"}, {"collect_summary_type", 1}, {"share_parse_status", 3}});
    loadStored();
    show();
    const QRect box = partRect("parsing", MediaPart::extractBox);
    // The same point, (148, 12), that opens the cancel dialog when the link tasks are present.
    click(box.topLeft() + QPoint(160 - 12, 12));
    EXPECT_EQ(openDialog(), nullptr);
    clock.advance(300);
    EXPECT_EQ(ops.opened, QStringList{"parsing"}) << "no close icon: the card's own tap";
    ops.opened.clear();
    const QRect summary = partRect("summary", MediaPart::aiSummary);
    // The middle of the 48 by 48 leading box, where a failed summary starts a new parse when the
    // tasks are present.
    click(summary.topLeft() + QPoint(24, 24));
    clock.advance(300);
    EXPECT_TRUE(ops.opened.isEmpty()) << "a failed summary's row opens nothing";
}

// The status column reads 1 for running, 2 for done and 3 for failed. A press does something in
// two situations only: on the leading box of a failed row, and anywhere on a done row that has
// collected pictures.
TEST_F(CardBodyRowsTest, TheSummaryRowActsByItsState) {
    struct Case {
        const char* uid;
        qint64 status;
        const char* attachment;
        const char* pressedAt;  // "lead" or "title"
        QStringList parseCalls;
        QStringList opened;
    } cases[] = {
        {"running", 1, kThreePictures, "title", {}, {}},
        {"runningLead", 1, kThreePictures, "lead", {}, {}},
        {"failedLead", 3, kThreePictures, "lead", {"reParse:failedLead"}, {}},
        {"failedTitle", 3, kThreePictures, "title", {}, {}},
        {"doneBare", 2, "[]", "title", {}, {}},
        {"doneThree", 2, kThreePictures, "title", {}, {"doneThree"}},
        {"doneThreeLead", 2, kThreePictures, "lead", {}, {"doneThreeLead"}},
    };
    // Each note gets its own creation second, so no two tie in the list's order.
    qint64 t = 1720000000;
    for (const Case& c : cases) {
        storeNote(c.uid, t++,
                  db::RowMap{{"type", "30"},
                             {"collect_summary_type", 1},
                             {"share_parse_status", c.status},
                             {"title", "一篇文章的总结"},
                             {"attachment", QString::fromLatin1(c.attachment)}});
    }
    loadStored();
    auto d = deps();
    d.linkParse = &parse;
    show(d);
    for (const Case& c : cases) {
        parse.calls.clear();
        ops.opened.clear();
        const QRect row = partRect(c.uid, MediaPart::aiSummary);
        ASSERT_EQ(row.height(), body_rows::kSummaryHeight) << c.uid;
        // Wrapped in QByteArray to compare the characters; a bare == on two char pointers would
        // compare addresses.
        const bool lead = QByteArray(c.pressedAt) == "lead";
        click(row.topLeft() + (lead ? QPoint(24, 24) : QPoint(120, 24)));
        clock.advance(300);
        EXPECT_EQ(parse.calls, c.parseCalls) << c.uid;
        EXPECT_EQ(ops.opened, c.opened) << c.uid;
        // Beyond the row's 500 the card's own tap opens the note as anywhere on its body.
        if (row.width() > body_rows::kSummaryMaxWidth + 10) {
            ops.opened.clear();
            // The part can be wider than the 500 that answer as the row. The guard asks for more
            // than 510, so that x = 505 still lies inside the part. Even a running or failed note
            // opens from here.
            click(row.topLeft() + QPoint(body_rows::kSummaryMaxWidth + 5, 24));
            clock.advance(300);
            EXPECT_EQ(ops.opened, QStringList{c.uid}) << c.uid;
        }
    }
}

TEST_F(CardBodyRowsTest, TheSummaryRowDrawsEachStatesTitleAndMarks) {
    // Pixels of the painted row: the green ring while running, the red failure text, the arrow
    // only when done with something collected, and the count badge of three pictures.
    struct Case {
        const char* uid;
        qint64 status;
        const char* attachment;
        bool arrow;
    } cases[] = {
        {"running", 1, kThreePictures, false},
        {"failed", 3, kThreePictures, false},
        {"doneBare", 2, "[]", false},
        {"doneThree", 2, kThreePictures, true},
    };
    qint64 t = 1720000000;
    for (const Case& c : cases) {
        storeNote(c.uid, t++,
                  db::RowMap{{"type", "30"},
                             {"collect_summary_type", 1},
                             {"share_parse_status", c.status},
                             {"title", "总结"},
                             {"attachment", QString::fromLatin1(c.attachment)}});
    }
    loadStored();
    auto d = deps();
    d.linkParse = &parse;
    show(d);
    const ThemeColors& colors = Theme::current().colors;
    // Scans with both edges included and stops at the first match. A rectangle clipped to nothing
    // has no pixels and gives false.
    auto hasColour = [](const QImage& image, const QRect& r, auto pred) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if (pred(image.pixelColor(x, y))) {
                    return true;
                }
            }
        }
        return false;
    };
    // Allows each channel to be off by less than 40, because smoothed edges and thin strokes
    // seldom hit the exact colour. The wanted colour is captured by value since the returned
    // lambda outlives the parameter.
    auto near = [](const QColor& want) {
        return [want](const QColor& got) {
            return std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
                   std::abs(got.blue() - want.blue()) < 40 && got.alpha() > 200;
        };
    };
    for (const Case& c : cases) {
        const QRect row = partRect(c.uid, MediaPart::aiSummary);
        // Grabbed anew for each case, after partRect() has scrolled that row into view.
        const QImage image = view->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        // Turns view coordinates into image pixels: at a ratio of 2, a 48 by 48 box at (10, 20)
        // becomes 96 by 96 at (20, 40). The clipping keeps pixelColor() inside the image.
        auto px = [&](const QRect& r) {
            return QRect((r.topLeft() * dpr), (r.size() * dpr)).intersected(image.rect());
        };
        const QRect lead = px(QRect(row.topLeft(), QSize(48, 48)));
        const QRect title = px(QRect(row.topLeft() + QPoint(58, 0), QSize(200, 48)));
        // The arrow sits 8 in from the right end of the row, which stops at 500: in a part 600
        // wide the box runs from x = 472 to 492, not up to the part's edge.
        const QRect arrowBox =
            px(QRect(row.left() + std::min(row.width(), 500) - 8 - 20, row.top() + 14, 20, 20));
        const QString uid = QString::fromLatin1(c.uid);
        // A failed row has green in its leading box too, so green there does not tell running from
        // failed; the title colours below do.
        EXPECT_EQ(hasColour(image, lead, near(colors.brandGreen)), uid == "running" || uid == "failed")
            << c.uid;
        EXPECT_EQ(hasColour(image, title, near(colors.dangerRed)), uid == "failed") << c.uid;
        EXPECT_EQ(hasColour(image, title, near(colors.brandGreen)), uid == "running") << c.uid;
        EXPECT_EQ(hasColour(image, arrowBox, near(colors.closeIcon)), c.arrow) << c.uid;
        // The badge: white in the leading box's lower right corner.
        EXPECT_EQ(hasColour(image, px(QRect(row.left() + 40, row.top() + 40, 6, 6)),
                            [](const QColor& got) { return got == QColor(Qt::white); }),
                  uid == "doneThree")
            << c.uid;
    }
}

TEST_F(CardBodyRowsTest, ALocationShowsItsMapPictureUnderItsTextAndATapOpensThePlace) {
    storeNote(
        "place", 1720000000,
        db::RowMap{
            {"type", "6"}, {"content", "[]"}, {"attr", R"({"location":"116,39","label":"家,一街,城"})"}});
    loadStored();
    show();
    const QRect map = partRect("place", MediaPart::locationMap);
    // The part is 2 taller than the picture itself.
    ASSERT_EQ(map.height(), 2 + body_rows::kMapSize.height());
    const QImage image = view->viewport()->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    // The picture's own background, not the card's.
    const QColor at = image.pixelColor((map.topLeft() + QPoint(4, 30)) * dpr);
    EXPECT_NE(at, Theme::current().colors.notePlainBackground);
    EXPECT_NE(at, Theme::current().colors.placeholderFill) << "no grey box";
    click(map.topLeft() + QPoint(130, 40));
    // Read before the clock moves, so the place opens at once rather than after the wait a card's
    // tap gets. The stored "116,39" comes out with a decimal in each number.
    EXPECT_EQ(ops.urls, QStringList{"https://uri.amap.com/marker?position=116.0,39.0"});
    clock.advance(300);
    EXPECT_TRUE(ops.opened.isEmpty()) << "a location opens its place, never the detail";
}

TEST_F(CardBodyRowsTest, TheProgressRingsTurnWhileTheyAreInView) {
    storeNote("parsing", 1720000000, db::RowMap{{"type", "30"}, {"share_parse_task_status", 1}});
    loadStored();
    show();
    const QRect box = partRect("parsing", MediaPart::extractBox);
    // A strip 36 wide around the box's middle, 80 of 160, so that only the ring's area is
    // compared.
    const QRect ring(box.left() + 80 - 18, box.top(), 36, 70);
    auto shot = [&] {
        view->viewport()->repaint();
        const QImage image = view->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        return image.copy(QRect(ring.topLeft() * dpr, ring.size() * dpr));
    };
    const QImage before = shot();
    clock.advance(250);
    EXPECT_NE(shot(), before) << "a quarter turn later the ring is drawn elsewhere";
    clock.advance(750);
    // The two steps add up to 1000, one full turn. The pictures can be equal only because the
    // ring's angle follows the test clock and not real time.
    EXPECT_EQ(shot(), before) << "a whole turn a second";

    // While it is in view the list draws itself again without being asked.
    struct Paints : QObject {
        int count = 0;
        // Returns false so the event still reaches the viewport and the painting goes on as usual
        // while it is counted.
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } paints;
    // Installed after the shots, so their forced repaints are not counted. The wait below asks for
    // no repaint itself, and wanting three paints means that a single leftover one is not enough.
    view->viewport()->installEventFilter(&paints);
    EXPECT_TRUE(test::waitUntil([&] { return paints.count >= 3; }, 15000));
    view->viewport()->removeEventFilter(&paints);
}
