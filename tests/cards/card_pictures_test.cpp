// The list keeps pictures of its cards between frames; whatever it has kept, a frame must look
// exactly as the cards drawn afresh by the painter, as the reader scrolls, points and switches
// themes.
#include <QPainter>
#include <QScrollBar>

#include "card_fixture.h"
#include "foundation/theme.h"

using namespace vorlen;

namespace {

class CardPicturesTest : public test::CardViewTest {
protected:
    /// The viewport as the list paints it, after the turn between frames that draws the pictures
    /// of the cards in view and around it.
    QImage frame() {
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&image);
        QApplication::processEvents();
        view->viewport()->render(&image);
        return image;
    }
    /// The cards in view drawn one by one by the list's painter over the list's background, with
    /// the pointer over `hovered` (a note index).
    QImage drawnAfresh(const ThemeColors& colors, int hovered = -1) {
        QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(colors.fieldBackground);
        QPainter p(&image);
        const auto& notes = controller->contentList();
        for (int i = 0; i < notes.size(); ++i) {
            const QRect card = view->cardRect(i);
            const auto layout = view->cardLayout(i);
            if (!layout || !card.intersects(view->viewport()->rect().adjusted(0, -4, 0, 4))) {
                continue;
            }
            notes::ui::CardState state;
            state.hovered = i == hovered;
            p.save();
            p.setClipRect(view->viewport()->rect());
            p.translate(card.topLeft());
            view->painter().paint(p, *layout, notes[i], state, colors);
            p.restore();
        }
        return image;
    }
};

}  // namespace

TEST_F(CardPicturesTest,
       AFrameFromKeptPicturesIsTheCardsDrawnAfreshWhileScrollingPointingAndSwitchingThemes) {
    // Short and long texts, a pinned to-do, a card waiting to be sent and one with records.
    const QString longText = QStringLiteral("很长的一段文字，用来折叠起来显示。").repeated(40);
    qint64 t = 1720000000;
    for (int i = 0; i < 14; ++i) {
        const QString text = i % 3 == 0 ? longText : QStringLiteral("第%1条笔记 note %1").arg(i);
        db::RowMap extra{{"content", QStringLiteral(R"([{"insert":"%1\n"}])").arg(text)}};
        if (i == 4) {
            extra.set("is_todo", 1);
            extra.set("is_top", 1);
        }
        if (i == 7) {
            extra.set("isUploadSuccess", "0");
        }
        storeNote(QStringLiteral("n%1").arg(i), t++, extra);
    }
    storeNote("n13-r1", t++, {{"parent_id", "n13"}, {"content", R"([{"insert":"一条追记\n"}])"}});
    loadStored();
    show();
    const ThemeColors light = Theme::current().colors;
    const QImage first = frame();
    EXPECT_EQ(first, drawnAfresh(light)) << "the newest cards";

    // Up and back: pictures kept from earlier frames and pictures drawn ahead between frames.
    QScrollBar* bar = view->verticalScrollBar();
    for (const int step : {-300, -300, 600}) {
        bar->setValue(bar->value() + step);
        QApplication::processEvents();
        EXPECT_EQ(frame(), drawnAfresh(light)) << "scrolled to " << bar->value();
    }

    // The pointer over a card deepens its shadow; away again, the card looks as it did.
    const int newest = 0;  // at the bottom, in view
    ASSERT_TRUE(view->viewport()->rect().contains(view->cardRect(newest).center()));
    const QPoint overText = view->cardRect(newest).topLeft() + view->cardLayout(newest)->text.center();
    QTest::mouseMove(view->viewport(), overText);
    EXPECT_EQ(frame(), drawnAfresh(light, newest)) << "hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(frame(), first) << "left";

    const ThemeColors dark = Theme::forScheme(ColorScheme::dark).colors;
    view->setThemeColors(dark);
    EXPECT_EQ(frame(), drawnAfresh(dark)) << "dark";
}
