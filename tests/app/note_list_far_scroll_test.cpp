// A long list wheeled far toward its older end and back: the cards met again show their own
// texts, a tick made before stays, and another device's edit of a note far out of view shows once
// the reader is back at it. The listed notes keep no second copy of their plain text, and the
// forms that leave the list (the server form, the text count) still carry it.

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/notes_page_fixture.h"
#include "controls/ui/small_buttons.h"
#include "editor/ui/my_quill_editor.h"
#include "local_service/local_service.h"
#include "notes/cards/card_rules.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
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
    /// Serves `count` notes "n0".."n<count-1>", newest last (`pinned`, when named, pinned), signs
    /// in and starts the window; returns once the first page is listed and drawn.
    void startOverServedNotes(int count, const QString& pinned = {}) {
        for (int i = 0; i < count; ++i) {
            PulledItem item = servedNote(QStringLiteral("n%1").arg(i), servedText(i), 1720000000 + i * 100);
            if (QStringLiteral("n%1").arg(i) == pinned) {
                item.set_is_top(1);
            }
            served().pullStore.push_back(item);
        }
        signIn();
        start();
        notes::ContentController* c = parts().controller;
        ASSERT_TRUE(
            test::waitUntil([&] { return c->totalCount() == count && listed().size() >= 60; }, 30000));
        ASSERT_TRUE(settled());
        parts().page->list()->viewport()->repaint();
        ASSERT_EQ(listed().first(), pinned.isEmpty() ? QStringLiteral("n%1").arg(count - 1) : pinned);
    }
    /// Batch mode entered from the first card's menu, and the second card ticked by a click.
    struct BatchTick {
        notes::BatchOperateWidget* slot = nullptr;
        notes::ContentListController* ops = nullptr;
        QString ticked;
    };
    void enterBatchModeTickingTheSecondCard(BatchTick& batch) {
        notes::ui::NoteListView* list = parts().page->list();
        batch.slot = parts().page->findChild<notes::BatchOperateWidget*>("batchOperate");
        ASSERT_NE(batch.slot, nullptr);
        ASSERT_TRUE(pickFromCardMenu(list, 0, QStringLiteral("batch")));
        ASSERT_TRUE(test::waitUntil([&] { return batch.slot->bar()->isVisible(); }, 15000));
        list->viewport()->repaint();
        batch.ticked = listed().at(1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->cardRect(1).center());
        batch.ops = parts().controller->contentListVm();
        ASSERT_NE(batch.ops, nullptr);
        ASSERT_TRUE(
            test::waitUntil([&] { return batch.ops->batchSelectedIds().contains(batch.ticked); }, 15000));
    }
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
    ASSERT_NO_FATAL_FAILURE(startOverServedNotes(kNotes));
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    const QString newest = QStringLiteral("n%1").arg(kNotes - 1);

    // The listed notes hold their text once (in their content); what leaves the list has it all.
    const ContentBean& first = c->contentList().first();
    EXPECT_FALSE(first.searchStr.has_value()) << "no second copy of the text is kept";
    EXPECT_EQ(first.toJson().value("searchStr").toString(), servedText(kNotes - 1));
    EXPECT_EQ(first.textCount(), servedText(kNotes - 1).size());

    // A note ticked in batch mode before the reader goes far.
    BatchTick batch;
    ASSERT_NO_FATAL_FAILURE(enterBatchModeTickingTheSecondCard(batch));
    notes::BatchOperateWidget* slot = batch.slot;
    notes::ContentListController* ops = batch.ops;
    const QString ticked = batch.ticked;

    // Wheeled to the oldest note: every card met on the way shows its own text.
    const bool towardOlder = list->isReverse();
    QStringList wrong;
    const auto oldestInView = [&] {
        return listed().size() == kNotes && list->cardRect(kNotes - 1).intersects(list->viewport()->rect());
    };
    for (const QDeadlineTimer bound(15000); !bound.hasExpired() && !oldestInView();) {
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
    for (const QDeadlineTimer bound(15000);
         !bound.hasExpired() && !list->cardRect(0).intersects(list->viewport()->rect());) {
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
    ASSERT_NO_FATAL_FAILURE(startOverServedNotes(kMany));
    notes::ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    const QString newest = QStringLiteral("n%1").arg(kMany - 1);
    // A notch of the wheel moves a page: the reader passes every card, in fewer steps.
    QApplication::setWheelScrollLines(60);
    struct WheelLines {
        ~WheelLines() { QApplication::setWheelScrollLines(3); }
    } restoreLines;

    BatchTick batch;
    ASSERT_NO_FATAL_FAILURE(enterBatchModeTickingTheSecondCard(batch));
    notes::BatchOperateWidget* slot = batch.slot;
    notes::ContentListController* ops = batch.ops;
    const QString ticked = batch.ticked;

    const bool towardOlder = list->isReverse();
    QStringList wrong;
    qsizetype mostHeld = 0;
    const auto oldestInView = [&] {
        return c->listedCount() == kMany && c->releasedAfter() == 0 && !listed().isEmpty() &&
               listed().last() == QStringLiteral("n0") &&
               list->cardRect(int(listed().size()) - 1).intersects(list->viewport()->rect());
    };
    const auto wheelToOldest = [&] {
        for (const QDeadlineTimer bound(15000); !bound.hasExpired() && !oldestInView();) {
            wheel(*list, towardOlder);
            wrong += cardsShowingAnotherText();
            mostHeld = std::max(mostHeld, c->contentList().size());
        }
    };
    QStringList order;  // newest first, as the store lists them
    for (int i = kMany - 1; i >= 0; --i) {
        order << QStringLiteral("n%1").arg(i);
    }
    wheelToOldest();
    ASSERT_TRUE(oldestInView());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    // Far from its start the list holds a bounded window of whole notes; the rest by id.
    EXPECT_EQ(c->listedCount(), kMany) << "every note stays listed";
    EXPECT_EQ(c->listedIds(), order) << "once each, in the store's order";
    EXPECT_EQ(c->totalCount(), kMany);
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
    for (const QDeadlineTimer bound(15000);
         !bound.hasExpired() &&
         !(c->releasedBefore() == 0 && list->cardRect(0).intersects(list->viewport()->rect()));) {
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
    EXPECT_EQ(c->listedIds(), order) << "the same notes in the same order, the edited one once";
    EXPECT_EQ(c->totalCount(), kMany);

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

// The scroll bar jumped to the list's far end and back, with a pinned note, a note edited inline
// and notes another device adds meanwhile: the pinned note goes by id and comes back first and
// once; a new note pushed while the reader is far is shown at the list's start under the pinned
// one, and one older than the notes in view waits at its own place among those held by id; the
// note edited inline stays held with its panel however far the reader goes, and once saved the
// window is bounded again.
TEST_F(NoteListFarScrollTest, PinnedEditedAndPushedNotesKeepTheirPlaceOnceAcrossTheHeldWindow) {
    using notes::ContentController;
    constexpr int kMany = 800;
    const QString pinned = QStringLiteral("n100");
    ASSERT_NO_FATAL_FAILURE(startOverServedNotes(kMany, pinned));
    ContentController* c = parts().controller;
    notes::ui::NoteListView* list = parts().page->list();
    QStringList order{pinned};  // pinned first, then newest first
    for (int i = kMany - 1; i >= 0; --i) {
        if (QStringLiteral("n%1").arg(i) != pinned) {
            order << QStringLiteral("n%1").arg(i);
        }
    }

    QScrollBar* bar = list->verticalScrollBar();
    const bool reversed = list->isReverse();
    QStringList wrong;
    qsizetype mostHeld = 0;
    const auto jump = [&](bool older) {
        bar->triggerAction(older == reversed ? QAbstractSlider::SliderToMinimum
                                             : QAbstractSlider::SliderToMaximum);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        wrong += cardsShowingAnotherText();
        mostHeld = std::max(mostHeld, c->contentList().size());
    };
    const auto lastInView = [&](const QString& uid) {
        return c->releasedAfter() == 0 && !listed().isEmpty() && listed().last() == uid &&
               list->cardRect(int(listed().size()) - 1).intersects(list->viewport()->rect());
    };
    const auto firstInView = [&] {
        return c->releasedBefore() == 0 && list->cardRect(0).intersects(list->viewport()->rect());
    };
    const auto jumpToOldest = [&] {
        for (const QDeadlineTimer bound(15000); !bound.hasExpired() && !lastInView(QStringLiteral("n0"));) {
            jump(true);
        }
    };
    const auto jumpToNewest = [&] {
        for (const QDeadlineTimer bound(15000);
             !bound.hasExpired() && !(firstInView() && bar->value() == (reversed ? bar->maximum() : 0));) {
            jump(false);
        }
    };
    const auto once = [&](const QString& uid) { return c->listedIds().count(uid); };

    // The bar jumped to the far end and back: the same notes in the same order, the pinned first.
    jumpToOldest();
    ASSERT_TRUE(lastInView(QStringLiteral("n0")));
    EXPECT_EQ(c->listedIds(), order);
    EXPECT_FALSE(listed().contains(pinned)) << "the pinned note is held by id far from it";
    EXPECT_LE(mostHeld, ContentController::kHeldNotes + 2 * ContentController::kPageSize);
    jumpToNewest();
    ASSERT_TRUE(firstInView());
    EXPECT_EQ(c->listedIds(), order);
    EXPECT_EQ(listed().first(), pinned);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    EXPECT_EQ(c->totalCount(), kMany);

    // Far again, another device adds a note: it is shown at the list's start, under the pinned one.
    jumpToOldest();
    ASSERT_GT(c->releasedBefore(), 0);
    const qint64 newestTime = 1720000000 + kMany * 100;
    service->state<local::SyncSocketState>().push(
        "sync_insert_block",
        QStringLiteral(R"({"unique_id":"fresh","type":1,"status":1,"create_time":%1,)"
                       R"("content":[{"insert":"别处新写的笔记\n"}]})")
            .arg(newestTime),
        "push-fresh", QString::number(newestTime));
    ASSERT_TRUE(test::waitUntil([&] { return once("fresh") > 0; }, 15000)) << "the new note is listed";
    list->viewport()->repaint();
    EXPECT_EQ(c->releasedBefore(), 0);
    EXPECT_EQ(listed().mid(0, 3), (QStringList{pinned, QStringLiteral("fresh"), QStringLiteral("n799")}));
    EXPECT_TRUE(list->cardRect(1).intersects(list->viewport()->rect())) << "the reader sees it";
    EXPECT_EQ(once("fresh"), 1);
    EXPECT_EQ(c->listedCount(), kMany + 1);
    order.insert(1, QStringLiteral("fresh"));
    EXPECT_EQ(c->listedIds(), order);

    // One older than every note in the window waits by id at its own place, shown when reached.
    ASSERT_GT(c->releasedAfter(), 0);
    const qint64 between = 1720000000 + 300 * 100 + 50;
    service->state<local::SyncSocketState>().push(
        "sync_insert_block",
        QStringLiteral(R"({"unique_id":"between","type":1,"status":1,"create_time":%1,)"
                       R"("content":[{"insert":"补记的一条旧笔记\n"}]})")
            .arg(between),
        "push-between", QString::number(between + 1000));
    ASSERT_TRUE(test::waitUntil([&] { return once("between") > 0; }, 15000)) << "the older note is listed";
    order.insert(order.indexOf(QStringLiteral("n300")), QStringLiteral("between"));
    EXPECT_EQ(c->listedIds(), order);
    EXPECT_FALSE(listed().contains(QStringLiteral("between"))) << "held by id until reached";
    wrong.clear();
    jumpToOldest();
    ASSERT_TRUE(lastInView(QStringLiteral("n0")));
    EXPECT_EQ(c->listedIds(), order);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    jumpToNewest();
    ASSERT_TRUE(firstInView());

    // A note edited inline stays held, its panel open, while the reader goes to the far end.
    const int editedRow = 2;
    const QString edited = listed().at(editedRow);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      headerAction(notes::cards::HeaderActionId::edit, editedRow));
    const QPointer<notes::EditContent> panel = shownInlineEditPanel(*list);
    ASSERT_TRUE(panel);
    bool editedHeld = true;
    for (const QDeadlineTimer bound(15000); !bound.hasExpired() && !lastInView(QStringLiteral("n0"));) {
        jump(true);
        editedHeld = editedHeld && listed().contains(edited) && !panel.isNull();
    }
    ASSERT_TRUE(lastInView(QStringLiteral("n0")));
    EXPECT_TRUE(editedHeld) << "the edited note never left the window, nor its panel";
    jumpToNewest();
    ASSERT_TRUE(firstInView());
    ASSERT_FALSE(panel.isNull());
    EXPECT_EQ(listed().at(editedRow), edited);
    EXPECT_EQ(once(edited), 1);
    auto* input = panel->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, " edited");
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return panel.isNull(); }, 15000)) << "the card is shown again";
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(served().accepted.begin(), served().accepted.end(), [&](const auto& a) {
                return a.json.value("unique_id").toString() == edited &&
                       QString::fromUtf8(a.body).contains("edited");
            });
        },
        15000))
        << "the edit reached the service";
    // Saved, the window is bounded again on the next way down.
    mostHeld = 0;
    jumpToOldest();
    ASSERT_TRUE(lastInView(QStringLiteral("n0")));
    EXPECT_LE(c->contentList().size(), ContentController::kHeldNotes + ContentController::kPageSize);
    EXPECT_EQ(c->listedIds(), order);
    EXPECT_EQ(c->listedCount(), kMany + 2);
}
