// The detail view's right pane in the composed window: the related notes the sync peer names,
// read from the store the program opened, and their badge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QPushButton>
#include <QTest>

#include "app/notes_page_fixture.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "detail/note_detail_logic.h"
#include "detail/relate_content_controller.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/related_notes_tab.h"
#include "detail/ui/right_tab_view.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Composed windows on a loaded machine: generous bounds, each awaited.
constexpr int kBound = 15000;

}  // namespace

class NotesPageRightPaneTest : public NotesPageWiringTest {
protected:
    /// Serves the open note "n1" and a, b (an append record of a), c; the peer names `named`.
    void serve(const QString& named, int answerCode = 200) {
        served().pullStore.push_back(servedNote("n1", "周会", 1720000400));
        served().pullStore.push_back(servedNote("a", "需求评审", 1720000300));
        PulledItem b = servedNote("b", "评审补充", 1720000200);
        b.set_parent_id("a");
        served().pullStore.push_back(b);
        served().pullStore.push_back(servedNote("c", "上线计划", 1720000100));
        local::SyncAnswer answer;
        answer.code = answerCode;
        answer.thenPushEvent = answerCode == 200 ? QStringLiteral("sync_relates") : QString();
        answer.thenPushContent = named;
        service->state<local::SyncSocketState>().answers.insert(QStringLiteral("get_relates"), answer);
    }
    QPointer<detail::ui::NoteDetailDialog> openN1() {
        signIn();
        start();
        EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, kBound))
            << listed().join(',').toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; },
                                    kBound));
        notes::ui::NoteListView* list = parts().page->list();
        const int row = static_cast<int>(listed().indexOf("n1"));
        QPointer<detail::ui::NoteDetailDialog> dialog;
        for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
            list->scrollToNote(row);
            list->viewport()->repaint();
            const auto layout = list->cardLayout(row);
            if (!layout) {
                break;
            }
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              layout->text.translated(list->cardRect(row).topLeft()).center());
            dialog = shownDetailDialog(2000);
        }
        return dialog;
    }
    static QStringList ids(const QList<ContentBean>& notes) {
        QStringList out;
        for (const ContentBean& n : notes) {
            out << n.unique_id.value_or(QString());
        }
        return out;
    }
};

TEST_F(NotesPageRightPaneTest, PeerNamedNotesShowAsTheirParentsWithoutTheOpenNoteAndARecycledOneLeaves) {
    serve(QStringLiteral(R"(["a","b","c","n1","unknown"])"));
    QPointer<detail::ui::NoteDetailDialog> dialog = openN1();
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr) << "the running program builds the right pane";
    EXPECT_EQ(pane->controller()->currentTab(), 0) << "a card's tap opens the append records";
    detail::ui::RelatedNotesTab* tab = pane->relatedTab();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return ids(tab->shownNotes()) == QStringList({"a", "c"});
        },
        kBound))
        << ids(tab->shownNotes()).join(',').toStdString();
    const auto sent = service->state<local::SyncSocketState>().framesOf(QStringLiteral("get_relates"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().value("request").toString().contains(QStringLiteral("\"unique_id\":\"n1\"")));
    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记 2"));

    // c is moved to the recycle bin elsewhere: it leaves and the badge drops.
    ContentBean recycled = tab->shownNotes().back();
    recycled.status = 2;
    eventBus().emit(bus::relatePageUpdate.key(), QVariant(recycled.toJson()));
    ASSERT_TRUE(test::waitUntil([&] { return ids(tab->shownNotes()) == QStringList({"a"}); }, kBound));
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记 1"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageRightPaneTest, ARefusedAskLeavesTheEmptyViewAndNoBadge) {
    serve(QString(), 500);
    QPointer<detail::ui::NoteDetailDialog> dialog = openN1();
    ASSERT_FALSE(dialog.isNull());
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    detail::RelateContentController* related = pane->controller()->relateContentController();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !service->state<local::SyncSocketState>()
                        .framesOf(QStringLiteral("get_relates"))
                        .isEmpty() &&
                   !related->isLoading();
        },
        kBound));
    QTest::mouseClick(pane->tabButton(2), Qt::LeftButton);
    auto* empty = pane->relatedTab()->findChild<QWidget*>(QStringLiteral("relatedEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return empty->isVisible(); }, kBound));
    EXPECT_EQ(pane->tabButton(2)->text(), QStringLiteral("相关笔记"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
}

TEST_F(NotesPageRightPaneTest, TheCardMenuOpensTheRelatedNotesAndTheChatTabAsksAboutTheNote) {
    serve(QStringLiteral(R"(["a"])"));
    signIn();
    start();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 3; }, kBound));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, kBound));
    notes::ui::NoteListView* list = parts().page->list();
    const int row = static_cast<int>(listed().indexOf("n1"));

    // "相关笔记": the pane opens on the related notes, and no chat is made yet.
    list->scrollToNote(row);
    ASSERT_TRUE(pickFromCardMenu(list, row, QStringLiteral("related")));
    QPointer<detail::ui::NoteDetailDialog> dialog;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<detail::ui::NoteDetailDialog*>(w); d && d->isVisible()) {
                    dialog = d;
                }
            }
            return !dialog.isNull();
        },
        kBound));
    detail::ui::RightTabView* pane = dialog->page()->rightTabView();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->controller()->currentTab(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return pane->relatedTab()->isVisible(); }, kBound));
    EXPECT_EQ(pane->chatView(), nullptr);
    PageControllerRegistry& registry = shell->session().controllers();
    EXPECT_EQ(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);

    // "聊一聊": the assistant's page about this note, asked with the note in the detail scene.
    QTest::mouseClick(pane->tabButton(3), Qt::LeftButton);
    auto* chat = qobject_cast<assistant::ui::AiAssistantPage*>(pane->chatView());
    ASSERT_NE(chat, nullptr) << "the chat tab holds the assistant's page";
    ASSERT_TRUE(test::waitUntil([&] { return chat->isVisible(); }, kBound));
    EXPECT_NE(registry.find<assistant::AiAssistantLogic>("noteSummary:n1"), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return chat->logic() && chat->logic()->listPageState() != assistant::ChatPageEnum::loading; },
        kBound));
    assistant::ui::QuestionField* field = chat->bottomBar()->field();
    field->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("想法"));
    QApplication::sendEvent(field, &commit);
    QTest::keyClick(field, Qt::Key_Return);
    auto& asked = service->state<local::AssistantState>().params;
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }, kBound));
    EXPECT_EQ(asked.first().value("scene_type").toInt(), 1);
    EXPECT_EQ(asked.first().value("block_ids").toArray(), QJsonArray{"n1"});
    // Back on another tab and again: the same page, kept alive.
    QTest::mouseClick(pane->tabButton(0), Qt::LeftButton);
    QTest::mouseClick(pane->tabButton(3), Qt::LeftButton);
    EXPECT_EQ(pane->chatView(), chat);

    // The chat's controllers end with the view.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return dialog.isNull(); }, kBound));
    EXPECT_TRUE(test::waitUntil(
        [&] { return registry.find<assistant::AiAssistantLogic>("noteSummary:n1") == nullptr; }, kBound));
}
