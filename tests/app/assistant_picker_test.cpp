// The assistant's note picker on the composed notes page against the local service: a pull past
// the list's top asks the service's search for page 1 again, and its cards draw no buttons (the
// layer over them takes every tap).
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/assistant_wiring.h"
#include "app/notes_page_fixture.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_popups_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/content_ai_helper_widget.h"
#include "local_service/routes/search_state.h"
#include "notes/ui/note_card_painter.h"
#include "notes/ui/note_list_view.h"

namespace {

using assistant::ui::ContentAiHelperWidget;
using assistant::ui::NoteSelectionSheet;

class AssistantPickerTest : public NotesPageWiringTest {
protected:
    static bool until(const std::function<bool()>& done) { return test::waitUntil(done, 15000); }
    QWidget* window() const { return shell->homeWindow(); }
    ContentAiHelperWidget* panel() const { return window()->findChild<ContentAiHelperWidget*>(); }
    void serveNotes(int from, int to) {
        auto& search = service->state<local::SearchState>();
        for (int i = from; i < to; ++i) {
            search.notes.append(
                QJsonObject{{"unique_id", QStringLiteral("p%1").arg(i)},
                            {"type", 1},
                            {"status", 1},
                            {"content", QStringLiteral(R"([{"insert":"挑选笔记%1\n"}])").arg(i)}});
        }
    }
    /// The panel opened, its attach menu pressed and "选择笔记" chosen: the picker once it lists
    /// `notes` notes.
    NoteSelectionSheet* openPicker(int notes) {
        window()->resize(1400, 800);
        QWidget* button = window()->findChild<QWidget*>(QStringLiteral("aiExpandRightBtn"));
        if (!button) {
            return nullptr;
        }
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        if (!until([&] {
                ContentAiHelperWidget* p = panel();
                return p && p->isOpen() && p->page() && p->page()->logic() &&
                       p->page()->logic()->listPageState() != assistant::ChatPageEnum::loading;
            })) {
            return nullptr;
        }
        QTest::mouseClick(panel()->page()->bottomBar()->attachButton(), Qt::LeftButton);
        assistant::ui::FloatingSelectionDialog* menu = nullptr;
        if (!until([&] {
                menu = window()->findChild<assistant::ui::FloatingSelectionDialog*>();
                return menu && menu->isVisible();
            })) {
            return nullptr;
        }
        QTest::mouseClick(menu->option(QStringLiteral("选择笔记")), Qt::LeftButton);
        NoteSelectionSheet* sheet = nullptr;
        const bool listed = until([&] {
            sheet = window()->findChild<NoteSelectionSheet*>();
            return sheet && sheet->isVisible() && controller() && !controller()->isLoading() &&
                   controller()->notes().size() == notes;
        });
        return listed ? sheet : nullptr;
    }
    assistant::NoteSelectionController* controller() { return parts().assistants->noteSelection(false); }
    /// A drag of `dy` px down the layer over the cards, from near its top, as the mouse makes it.
    static void drag(NoteSelectionSheet* sheet, int dy) {
        QWidget* layer = sheet->findChild<QWidget*>(QStringLiteral("noteSelectionMarks"));
        ASSERT_NE(layer, nullptr);
        const QPoint from(layer->width() / 2, 10);
        QTest::mousePress(layer, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, dy * step / 4)),
                             QPointF(layer->mapToGlobal(from + QPoint(0, dy * step / 4))), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(layer, &move);
        }
        QTest::mouseRelease(layer, Qt::LeftButton, {}, from + QPoint(0, dy));
    }
};

}  // namespace

TEST_F(AssistantPickerTest, APullAtTheTopAsksForPageOneAgainAndTheCardsDrawNoButtons) {
    ASSERT_TRUE(startOverOneServedNote());
    serveNotes(0, 3);
    NoteSelectionSheet* sheet = openPicker(3);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(controller()->page(), 1);

    // The cards: no quick actions, no more button; the whole header row is the card's ground.
    notes::ui::NoteListView* list = sheet->list();
    const std::optional<notes::ui::CardLayout> card = list->cardLayout(0);
    ASSERT_TRUE(card.has_value());
    EXPECT_TRUE(card->actions.isEmpty());
    EXPECT_TRUE(card->more.isEmpty());
    const QImage drawn = list->viewport()->grab().toImage();
    // The layout's coordinates are the card row's (cardRect in the viewport); the header's right
    // third, past the time and the folder chip, is where the buttons stood.
    const QRect right = QRect(card->header.left() + card->header.width() * 2 / 3, card->header.top(),
                              card->header.width() / 3, card->header.height())
                            .translated(list->cardRect(0).topLeft());
    const QColor ground = drawn.pixelColor(drawn.devicePixelRatio() * right.topRight() - QPoint(2, 0));
    int other = 0;
    const qreal dpr = drawn.devicePixelRatio();
    for (int y = right.top(); y <= right.bottom(); ++y) {
        for (int x = right.left(); x <= right.right(); ++x) {
            other += drawn.pixelColor(QPointF(x * dpr, y * dpr).toPoint()) != ground ? 1 : 0;
        }
    }
    EXPECT_EQ(other, 0) << "the header's right third carries drawn buttons";

    // Two more notes at the service; the list at its top, a short drag asks nothing.
    serveNotes(3, 5);
    QScrollBar* bar = list->verticalScrollBar();
    // The list at its top once its cards have settled.
    const auto toTop = [&] {
        return until([&] {
            bar->setValue(bar->minimum());
            QCoreApplication::processEvents();
            return bar->value() == bar->minimum();
        });
    };
    ASSERT_TRUE(toTop());
    const int asked = controller()->requests();
    drag(sheet, 30);
    EXPECT_EQ(controller()->requests(), asked);
    EXPECT_FALSE(sheet->refreshLabel()->isVisible());

    // A pull past the threshold: "松开刷新" while held, then page 1 asked again and the list
    // replaced by the five notes, "刷新成功" in the header.
    QWidget* layer = sheet->findChild<QWidget*>(QStringLiteral("noteSelectionMarks"));
    const QPoint from(layer->width() / 2, 10);
    ASSERT_TRUE(toTop());
    QTest::mousePress(layer, Qt::LeftButton, {}, from);
    const QPoint to = from + QPoint(0, NoteSelectionSheet::kPullToRefresh + 20);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(layer->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(layer, &move);
    EXPECT_TRUE(sheet->refreshLabel()->isVisible());
    EXPECT_EQ(sheet->refreshLabel()->text(), QStringLiteral("松开刷新"));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, to);
    EXPECT_EQ(controller()->requests(), asked + 1);
    ASSERT_TRUE(until([&] { return !controller()->isLoading() && controller()->notes().size() == 5; }));
    EXPECT_EQ(controller()->page(), 1);
    EXPECT_EQ(sheet->refreshLabel()->text(), QStringLiteral("刷新成功"));
    EXPECT_EQ(sheet->footerLabel()->text(), QStringLiteral("没有更多数据了"));
    // The header goes once it has shown its answer.
    EXPECT_TRUE(until([&] { return !sheet->refreshLabel()->isVisible(); }));
    // A tap still chooses a note.
    sheet->tapCard(0);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("确定(1)"));
}

// The service refuses a search: a refused next page says "加载失败" and the same page is asked
// again on the next scroll; a next page that leaves more says "加载成功", the last one
// "没有更多数据了"; a pull whose refresh is refused says "刷新失败" and keeps the listed notes.
TEST_F(AssistantPickerTest, ARefusedSearchSaysSoInTheHeaderOrFooterAndKeepsTheList) {
    ASSERT_TRUE(startOverOneServedNote());
    serveNotes(0, 45);
    NoteSelectionSheet* sheet = openPicker(20);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(controller()->page(), 2);
    notes::ui::NoteListView* list = sheet->list();
    QScrollBar* bar = list->verticalScrollBar();
    const auto searches = [&] { return service->requestsTo("/v1/search"); };
    // What the footer says as each answer is shown (it settles later on its own).
    QStringList footers;
    QObject::connect(controller(), &assistant::NoteSelectionController::loaded, sheet,
                     [&] { footers << sheet->footerLabel()->text(); });
    QStringList failedFooters;
    qsizetype notesAtFailure = -1;
    QObject::connect(controller(), &assistant::NoteSelectionController::loadFailed, sheet, [&](bool refresh) {
        if (!refresh) {
            failedFooters << sheet->footerLabel()->text();
            notesAtFailure = controller()->notes().size();
        }
    });
    // The reader scrolls to the end, again while nothing is on its way, until `done`.
    const auto scrollUntil = [&](const std::function<bool()>& done) {
        return until([&] {
            if (!controller()->isLoading() && done()) {
                return true;
            }
            if (!controller()->isLoading()) {
                bar->setValue(bar->minimum());
                bar->setValue(bar->maximum());
            }
            return false;
        });
    };

    // The next page refused: "加载失败", the list as it was.
    service->setBehaviour("/v1/search", local::Behaviour{.envelopeCode = 500, .times = 1});
    const size_t before = searches().size();
    ASSERT_TRUE(scrollUntil([&] { return searches().size() > before; }));
    // Read as the refusal is shown: a relayout at the list's end may ask the page again soon after.
    ASSERT_TRUE(until([&] { return !failedFooters.isEmpty(); }));
    EXPECT_EQ(failedFooters, QStringList{QStringLiteral("加载失败")});
    EXPECT_EQ(notesAtFailure, 20);
    EXPECT_EQ(searches().at(before).queryValue("page"), "2");

    // Scrolled to the end again: page 2 comes and more remain (the refusal was no load).
    ASSERT_TRUE(scrollUntil([&] { return controller()->notes().size() == 40; }));
    EXPECT_EQ(footers, QStringList{QStringLiteral("加载成功")});
    EXPECT_EQ(searches().back().queryValue("page"), "2");
    EXPECT_TRUE(until([&] { return sheet->footerLabel()->text() == QStringLiteral("上拉加载更多"); }));
    // The last page: nothing more.
    ASSERT_TRUE(scrollUntil([&] { return controller()->notes().size() == 45; }));
    EXPECT_EQ(sheet->footerLabel()->text(), QStringLiteral("没有更多数据了"));

    // A pull whose search the service refuses: "刷新失败", the notes stay listed.
    service->setBehaviour("/v1/search", local::Behaviour{.envelopeCode = 500, .times = 1});
    ASSERT_TRUE(until([&] {
        bar->setValue(bar->minimum());
        QCoreApplication::processEvents();
        return bar->value() == bar->minimum();
    }));
    const size_t asked = searches().size();
    drag(sheet, NoteSelectionSheet::kPullToRefresh + 20);
    EXPECT_EQ(sheet->refreshLabel()->text(), QStringLiteral("正在刷新"));
    ASSERT_TRUE(until([&] { return sheet->refreshLabel()->text() == QStringLiteral("刷新失败"); }))
        << sheet->refreshLabel()->text().toStdString();
    ASSERT_EQ(searches().size(), asked + 1);
    EXPECT_EQ(searches().back().queryValue("page"), "1");
    EXPECT_FALSE(controller()->isLoading());
    EXPECT_EQ(controller()->notes().size(), 45) << "the listed notes stay";
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(until([&] { return !sheet->refreshLabel()->isVisible(); }));
}
