// A long list wheeled far toward its older end and back: the cards met again show their own
// texts, a tick made before stays, and another device's edit of a note far out of view shows once
// the reader is back at it. The listed notes keep no second copy of their plain text, and the
// forms that leave the list (the server form, the text count) still carry it.

#include <QApplication>
#include <QJsonObject>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/notes_page_fixture.h"
#include "controls/ui/small_buttons.h"
#include "local_service/local_service.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/ui/batch_operate_widget.h"

using namespace vorlen;

namespace {

constexpr int kNotes = 200;

QString servedText(int i) {
    return QStringLiteral("第%1条笔记的正文").arg(i);
}

QString contentText(const ContentBean& note) {
    QString text;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        text += item.insert.value_or(QString());
    }
    return text;
}

/// One wheel notch over the middle of the list, then the cards in view painted.
void wheel(notes::ui::NoteListView& list, bool up) {
    QWidget* vp = list.viewport();
    const QPoint at(vp->width() / 2, vp->height() / 2);
    QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, up ? 120 : -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    vp->repaint();
}

}  // namespace

class NoteListFarScrollTest : public NotesPageWiringTest {
protected:
    /// The uids of the cards the viewport shows now whose drawn text is not their own note's.
    QStringList cardsShowingAnotherText() const {
        notes::ui::NoteListView* list = parts().page->list();
        const QList<ContentBean>& notes = parts().controller->contentList();
        QStringList wrong;
        for (int y = 0; y < list->viewport()->height(); y += 40) {
            const int index = list->noteIndexAt(QPoint(list->viewport()->width() / 2, y));
            if (index < 0 || index >= notes.size()) {
                continue;
            }
            const auto layout = list->cardLayout(index);
            const QString shown = layout && layout->delta ? layout->delta->plainText() : QString();
            const QString own = contentText(notes[index]).trimmed();
            if (shown.trimmed() != own) {
                wrong.append(notes[index].unique_id.value_or(QString()) + QStringLiteral(": ") + shown);
            }
        }
        wrong.removeDuplicates();
        return wrong;
    }
};

TEST_F(NoteListFarScrollTest, WheelingFarAndBackShowsEachCardsOwnTextTheTickAndAFarSyncEdit) {
    for (int i = 0; i < kNotes; ++i) {
        served().pullStore.push_back(
            servedNote(QStringLiteral("n%1").arg(i), servedText(i), 1720000000 + i * 100));
    }
    signIn();
    start();
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    ASSERT_TRUE(test::waitUntil([&] { return c->totalCount() == kNotes && listed().size() >= 60; }, 15000));
    ASSERT_TRUE(settled());
    list->viewport()->repaint();
    const QString newest = QStringLiteral("n%1").arg(kNotes - 1);
    ASSERT_EQ(listed().first(), newest);

    // The listed notes hold their text once (in their content); what leaves the list has it all.
    const ContentBean& first = c->contentList().first();
    EXPECT_FALSE(first.searchStr.has_value()) << "no second copy of the text is kept";
    EXPECT_EQ(first.toJson().value("searchStr").toString(), servedText(kNotes - 1));
    EXPECT_EQ(first.textCount(), servedText(kNotes - 1).size());

    // A note ticked in batch mode before the reader goes far.
    auto* slot = parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(pickFromCardMenu(list, 0, QStringLiteral("batch")));
    ASSERT_TRUE(test::waitUntil([&] { return slot->bar()->isVisible(); }, 15000));
    list->viewport()->repaint();
    const QString ticked = listed().at(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(1).center());
    notes::ContentListController* ops = c->contentListVm();
    ASSERT_NE(ops, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return ops->batchSelectedIds().contains(ticked); }, 15000));

    // Wheeled to the oldest note: every card met on the way shows its own text.
    const bool towardOlder = list->isReverse();
    QStringList wrong;
    const auto oldestInView = [&] {
        return listed().size() == kNotes && list->cardRect(kNotes - 1).intersects(list->viewport()->rect());
    };
    for (int step = 0; step < 3000 && !oldestInView(); ++step) {
        wheel(*list, towardOlder);
        wrong += cardsShowingAnotherText();
    }
    ASSERT_EQ(listed().size(), kNotes) << "every page is listed";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    ASSERT_FALSE(list->cardRect(0).intersects(list->viewport()->rect())) << "the newest is far out of view";

    // Another device edits the newest note while it is far out of view.
    service->state<local::SyncSocketState>().push(
        "sync_update_block",
        QStringLiteral(R"({"unique_id":"%1","type":1,"content":[{"insert":"别处改过的最新笔记\n"}]})")
            .arg(newest),
        "push-newest", "1720100000");
    ASSERT_TRUE(test::waitUntil(
        [&] { return contentText(c->contentList().first()).contains(QStringLiteral("别处改过的最新笔记")); },
        15000))
        << "the list takes the pushed edit";

    // Back to the newest: the cards show their own texts again, the edit and the tick.
    for (int step = 0; step < 3000 && !list->cardRect(0).intersects(list->viewport()->rect()); ++step) {
        wheel(*list, !towardOlder);
        wrong += cardsShowingAnotherText();
    }
    for (int i = 0; i < 4; ++i) {
        wheel(*list, !towardOlder);  // to the very end
    }
    ASSERT_TRUE(list->cardRect(0).intersects(list->viewport()->rect()));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    const auto top = list->cardLayout(0);
    ASSERT_TRUE(top && top->delta);
    EXPECT_TRUE(top->delta->plainText().contains(QStringLiteral("别处改过的最新笔记")))
        << top->delta->plainText().toStdString();
    EXPECT_TRUE(ops->batchSelectedIds().contains(ticked)) << "the tick made before scrolling stays";
    EXPECT_TRUE(slot->bar()->isVisible()) << "batch mode still stands";
    EXPECT_EQ(listed().size(), kNotes);
}

// A list longer than the list keeps whole: wheeled to its oldest note, only a bounded window of
// whole notes stays held while every note stays listed; wheeled back, each card shows its own
// text again, the tick made before and another device's edit of the newest note, which was held
// only by id meanwhile; and back to top from far away brings the real newest note.
TEST_F(NoteListFarScrollTest, ALongListHoldsABoundedWindowFarAwayAndShowsEveryCardsOwnStateBack) {
    constexpr int kMany = 800;
    static_assert(kMany > notes::ContentController::kHeldNotes + 2 * notes::ContentController::kPageSize);
    for (int i = 0; i < kMany; ++i) {
        served().pullStore.push_back(
            servedNote(QStringLiteral("n%1").arg(i), servedText(i), 1720000000 + i * 100));
    }
    signIn();
    start();
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    ASSERT_TRUE(test::waitUntil([&] { return c->totalCount() == kMany && listed().size() >= 60; }, 30000));
    ASSERT_TRUE(settled());
    list->viewport()->repaint();
    const QString newest = QStringLiteral("n%1").arg(kMany - 1);
    ASSERT_EQ(listed().first(), newest);
    // A notch of the wheel moves a page: the reader passes every card, in fewer steps.
    QApplication::setWheelScrollLines(60);
    struct WheelLines {
        ~WheelLines() { QApplication::setWheelScrollLines(3); }
    } restoreLines;

    auto* slot = parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(pickFromCardMenu(list, 0, QStringLiteral("batch")));
    ASSERT_TRUE(test::waitUntil([&] { return slot->bar()->isVisible(); }, 15000));
    list->viewport()->repaint();
    const QString ticked = listed().at(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(1).center());
    notes::ContentListController* ops = c->contentListVm();
    ASSERT_NE(ops, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return ops->batchSelectedIds().contains(ticked); }, 15000));

    const bool towardOlder = list->isReverse();
    QStringList wrong;
    qsizetype mostHeld = 0;
    const auto oldestInView = [&] {
        return c->listedCount() == kMany && c->releasedAfter() == 0 && !listed().isEmpty() &&
               listed().last() == QStringLiteral("n0") &&
               list->cardRect(int(listed().size()) - 1).intersects(list->viewport()->rect());
    };
    const auto wheelToOldest = [&] {
        for (int step = 0; step < 3000 && !oldestInView(); ++step) {
            wheel(*list, towardOlder);
            wrong += cardsShowingAnotherText();
            mostHeld = std::max(mostHeld, c->contentList().size());
        }
    };
    wheelToOldest();
    ASSERT_TRUE(oldestInView());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    // Far from its start the list holds a bounded window of whole notes; the rest by id.
    EXPECT_EQ(c->listedCount(), kMany) << "every note stays listed";
    EXPECT_LE(mostHeld, notes::ContentController::kHeldNotes + 2 * notes::ContentController::kPageSize);
    EXPECT_LE(c->contentList().size(),
              notes::ContentController::kHeldNotes + notes::ContentController::kPageSize);
    EXPECT_GE(c->releasedBefore(),
              kMany - notes::ContentController::kHeldNotes - notes::ContentController::kPageSize);
    EXPECT_FALSE(listed().contains(newest)) << "the newest note is held only by id";
    EXPECT_FALSE(listed().contains(ticked));

    // Another device edits the newest note while only its id is held.
    service->state<local::SyncSocketState>().push(
        "sync_update_block",
        QStringLiteral(R"({"unique_id":"%1","type":1,"content":[{"insert":"别处改过的最新笔记\n"}]})")
            .arg(newest),
        "push-newest", "1720200000");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QList<ContentBean> stored = c->listedNotes({newest});
            return !stored.isEmpty() &&
                   contentText(stored.first()).contains(QStringLiteral("别处改过的最新笔记"));
        },
        15000))
        << "the pushed edit is stored";
    EXPECT_EQ(c->listedCount(), kMany) << "the edit adds no second copy of the note";

    // Wheeled back the whole way: the notes let go come back with their own texts and states.
    for (int step = 0;
         step < 3000 && !(c->releasedBefore() == 0 && list->cardRect(0).intersects(list->viewport()->rect()));
         ++step) {
        wheel(*list, !towardOlder);
        wrong += cardsShowingAnotherText();
        mostHeld = std::max(mostHeld, c->contentList().size());
    }
    for (int i = 0; i < 4; ++i) {
        wheel(*list, !towardOlder);
    }
    ASSERT_EQ(c->releasedBefore(), 0);
    ASSERT_TRUE(list->cardRect(0).intersects(list->viewport()->rect()));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    EXPECT_LE(mostHeld, notes::ContentController::kHeldNotes + 2 * notes::ContentController::kPageSize);
    ASSERT_EQ(listed().first(), newest);
    EXPECT_EQ(listed().mid(0, 3), (QStringList{newest, QStringLiteral("n%1").arg(kMany - 2),
                                               QStringLiteral("n%1").arg(kMany - 3)}))
        << "the notes read back keep the list's order";
    const auto top = list->cardLayout(0);
    ASSERT_TRUE(top && top->delta);
    EXPECT_TRUE(top->delta->plainText().contains(QStringLiteral("别处改过的最新笔记")))
        << top->delta->plainText().toStdString();
    EXPECT_TRUE(ops->batchSelectedIds().contains(ticked)) << "the tick made before scrolling stays";
    EXPECT_TRUE(slot->bar()->isVisible()) << "batch mode still stands";
    EXPECT_EQ(c->listedCount(), kMany);

    // Far again, then back to top: the button brings the list's real newest note.
    wheelToOldest();
    ASSERT_TRUE(oldestInView());
    ASSERT_GT(c->releasedBefore(), 0);
    auto* backToTop = list->backToTop();
    ASSERT_TRUE(test::waitUntil([&] { return backToTop->isVisible() && backToTop->isShownButton(); }, 15000));
    QTest::mouseClick(backToTop, Qt::LeftButton, {}, backToTop->rect().center());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->viewport()->repaint();
            return c->releasedBefore() == 0 && list->cardRect(0).intersects(list->viewport()->rect());
        },
        15000));
    EXPECT_EQ(listed().first(), newest);
    EXPECT_TRUE(cardsShowingAnotherText().isEmpty());
    EXPECT_EQ(c->listedCount(), kMany);
    wrong.clear();
    wheelToOldest();
    EXPECT_TRUE(oldestInView()) << "the notes after the new start are read back as the reader goes";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}
