// A link collected from the notes page's composer, in the composed window against the local
// service: once the server takes the task, the list scrolls to the new note, whose card is then
// in view however far the reader had scrolled away.
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/notes_page_fixture.h"
#include "foundation/debounce.h"
#include "local_service/routes/parse_state.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/ui/note_list_view.h"
#include "sharing/ui/get_video_and_voice.h"

using namespace vorlen;

namespace {

// Checks that a link confirmed in the composer's dialog ends with the new note's card in the
// viewport. The test serves 30 notes, scrolls to the oldest until the newest is out of view, then
// types a link and confirms it. The note's uid is read from the task the local service recorded;
// one helper turns it into a list index, the other into a card rectangle. The scrolling has to
// come before the dialog opens, or the card might be in view without any scroll by the list.
class LinkCollectionScrollTest : public NotesPageWiringTest {
protected:
    int indexOf(const QString& uid) const {
        const auto& notes = parts().controller->contentList();
        for (int i = 0; i < notes.size(); ++i) {
            if (notes[i].unique_id == uid) {
                return i;
            }
        }
        return -1;
    }
    /// Whether the note's card shows in the list's viewport (after the last paint).
    bool inView(const QString& uid) const {
        notes::ui::NoteListView* list = parts().page->list();
        const int i = indexOf(uid);
        if (i < 0) {
            return false;
        }
        // Repainting at once brings the layout up to date before the card's rectangle is read. An
        // overlap of any size counts as in view, so a partly cut card passes.
        list->viewport()->repaint();
        const QRect card = list->cardRect(i);
        return card.isValid() && list->viewport()->rect().intersects(card);
    }
};

}  // namespace

TEST_F(LinkCollectionScrollTest, TheListScrollsToTheCollectedNote) {
    // The times lie 100 apart, so the order is fixed: n29 at 1720002900 is the newest and n0 at
    // 1720000000 the oldest.
    for (int i = 0; i < 30; ++i) {
        served().pullStore.push_back(servedNote(QStringLiteral("n%1").arg(i),
                                                QStringLiteral("第%1条笔记\n第二行\n第三行").arg(i),
                                                1720000000 + i * 100));
    }
    signIn();
    start();
    shell->homeWindow()->resize(1200, 800);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 30; }, 15000));
    ASSERT_TRUE(
        test::waitUntil([&] { return socket().status() == SocketStatus::socketStatusConnected; }, 15000));

    // The reader scrolls to the oldest notes, far from the newest end.
    notes::ui::NoteListView* list = parts().page->list();
    QScrollBar* bar = list->verticalScrollBar();
    const QString newest = listed().first();
    const QString oldest = listed().last();
    // The scroll is repeated on each poll until the oldest card shows and the newest does not.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            list->scrollToNote(indexOf(oldest));
            return inView(oldest) && !inView(newest);
        },
        15000));
    const int away = bar->value();

    auto* composer = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(composer, nullptr);
    QTest::mouseClick(composer->findChild<QToolButton*>("linkButton"), Qt::LeftButton);
    sharing::GetVideoAndVoice* dialog = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            dialog = shell->homeWindow()->findChild<sharing::GetVideoAndVoice*>();
            return dialog && dialog->isVisible();
        },
        15000));
    dialog->input()->clear();
    dialog->input()->setFocus();
    QTest::keyClicks(dialog->input(), QStringLiteral("https://www.example.com/scrolled"));
    // The slot must be free before the confirm click, which could otherwise be dropped as a
    // repeat.
    ASSERT_TRUE(test::waitUntil([] { return !Debouncer::instance().isTaken("extractVideo"); }, 15000));
    auto& parse = service->state<local::ParseState>();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return parse.tasks.size() == 1; }, 15000));
    // The client picks the uid, so the test learns it from the submitted task.
    const QString uid = parse.tasks.last().body.value("unique_id").toString();
    ASSERT_TRUE(test::waitUntil([&] { return indexOf(uid) >= 0; }, 15000)) << "shown in the list";
    EXPECT_TRUE(test::waitUntil([&] { return inView(uid); }, 15000))
        << "the new note's card is in view; the bar stood at " << away << ", now " << bar->value();
}
