// The quotes dialog's lists from the quote table of the store the program opens, the mention
// look-ups, and the refresh of a note edited inside the dialog.
#include <QPushButton>
#include <QTest>

#include "editor/mention_tap.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/event_names.h"
#include "notes/cards/quote_detail_controller.h"
#include "notes/notes_fixture.h"
#include "notes/quote_helper.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/quote_detail_dialog.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using namespace vorlen::notes;
using namespace vorlen::notes::cards;
using vorlen::notes::cards::HeaderActionId;

// Fills the quote table with directed links and checks what a QuoteDetailController reads from it
// for one note: the notes it quotes and the notes that quote it. Each test stores its notes and
// links first and then calls start(), which loads the lists and may change the tab. Later edits
// reach the lists through an event on the bus, which makes the controller fetch the note again.
// The last test puts the real dialog on top of the controller and works it with the mouse.
class QuotesTest : public test::NotesTest {
protected:
    // The direction matters: quote("me", "a") puts a among the quotes of me, and me among the
    // notes quoting a. The function returns void because ASSERT_TRUE needs that, and a failed one
    // leaves this helper only.
    void quote(const QString& from, const QString& to) {
        ASSERT_TRUE(store()
                        .insert("TABLE_NOTE_QUOTE",
                                db::RowMap{{"unique_id", from}, {"quote_unique_id", to}, {"userId", "u1"}})
                        .ok());
    }
    void SetUp() override {
        // The helper is built on the fixture's store, so the base set-up goes first.
        NotesTest::SetUp();
        helper = std::make_unique<QuoteHelper>(store(), QStringLiteral("u1"));
    }
    ContentBean noteOf(const QString& uid) {
        const auto n = helper->note(uid);
        EXPECT_TRUE(n.has_value()) << uid.toStdString();
        // An absent note is reported as a failure and replaced by an empty one, so the test goes
        // on without reading an empty optional.
        return n.value_or(ContentBean{});
    }
    std::unique_ptr<QuoteHelper> helper;
};

TEST_F(QuotesTest, ADialogOpenedOnQuotedByMovesToQuotesWhenOnlyThoseExist) {
    for (const char* uid : {"me", "a", "b"}) {
        storeNote(uid, 1720000000);
    }
    quote("me", "a");
    quote("me", "b");
    // Asks for the notes quoting me, of which there are none. start() then turns to the two quoted
    // ones, and with a single list left there are no segments.
    QuoteDetailController dialog(*helper, noteOf("me"), QuoteType::byQuote, eventBus());
    dialog.start();
    EXPECT_EQ(dialog.currentTab(), QuoteType::quote);
    EXPECT_FALSE(dialog.segmented());
    EXPECT_EQ(dialog.title(), "引用详情(2)");
    EXPECT_EQ(dialog.shownList().size(), 2);
}

TEST_F(QuotesTest, BothListsKeepTheGivenTabAndPurgedNotesNeverCount) {
    for (const char* uid : {"me", "a", "q1", "gone"}) {
        storeNote(uid, 1720000000);
    }
    // The link from the purged note stays in the quote table, so the count has to look at the
    // note's status: two links lead to me, and one counts.
    store().execute("UPDATE TABLE_NOTE_LIST SET status = -1 WHERE unique_id = 'gone'");
    quote("me", "a");
    quote("q1", "me");
    quote("gone", "me");
    EXPECT_EQ(helper->queryByQuoteNum("me"), 1);
    QuoteDetailController dialog(*helper, noteOf("me"), QuoteType::byQuote, eventBus());
    dialog.start();
    EXPECT_TRUE(dialog.segmented());
    EXPECT_EQ(dialog.currentTab(), QuoteType::byQuote);
    EXPECT_EQ(dialog.segmentLabel(QuoteType::quote), "引用(1)");
    EXPECT_EQ(dialog.segmentLabel(QuoteType::byQuote), "被引用(1)");
}

TEST_F(QuotesTest, AnEditedNoteComesBackFromTheStoreUnlessItIsStillBeingEdited) {
    for (const char* uid : {"me", "a", "b"}) {
        storeNote(uid, 1720000000);
    }
    quote("me", "a");
    quote("me", "b");
    quote("a", "me");  // "a" is in both lists
    QuoteDetailController dialog(*helper, noteOf("me"), QuoteType::quote, eventBus());
    dialog.start();
    // Writes past the controller, so its lists still hold the old text until an event names the
    // note.
    store().execute(
        R"(UPDATE TABLE_NOTE_LIST SET content = '[{"insert":"new\n"}]' WHERE unique_id IN ('a','b'))");
    // Has to come before the events, since the flag is looked at when the update arrives.
    dialog.setEditing("b", true);
    emitEvent(bus::relatePageUpdate, QJsonObject{{"unique_id", "a"}});
    emitEvent(bus::relatePageUpdate, QJsonObject{{"unique_id", "b"}});
    // A note that dropped out of the list gives a marker, so a failure tells a lost note from one
    // with old text.
    auto textOf = [](const QList<ContentBean>& list, const QString& uid) {
        for (const ContentBean& n : list) {
            if (n.unique_id == uid) {
                return n.content->first().insert.value_or(QString());
            }
        }
        return QStringLiteral("<missing>");
    };
    EXPECT_EQ(textOf(dialog.quoteList(), "a"), "new\n");
    EXPECT_EQ(textOf(dialog.byQuoteList(), "a"), "new\n") << "both lists take the stored version";
    EXPECT_EQ(textOf(dialog.quoteList(), "b"), "x\n") << "a note in its edit panel is left alone";
}

TEST_F(QuotesTest, AMentionOfAPurgedNoteSaysSoAndALiveOneOpensItsQuotes) {
    storeNote("live", 1720000000);
    storeNote("purged", 1720000001);
    store().execute("UPDATE TABLE_NOTE_LIST SET status = -1 WHERE unique_id = 'purged'");
    test::RecordingToastNotifier toasts;
    QStringList shown;
    QuoteMentionLookup lookup(*helper, [&](const ContentBean& n) { shown << n.unique_id.value_or(""); });
    test::runTask(editor::handleMentionTap(&lookup, QStringLiteral("purged"), std::nullopt));
    // Stops the test here if nothing was recorded, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(QString(toasts.calls.back()).contains(QStringLiteral("引用笔记已被彻底删除!")));
    EXPECT_TRUE(shown.isEmpty());
    test::runTask(editor::handleMentionTap(&lookup, QStringLiteral("live"), std::nullopt));
    EXPECT_EQ(shown, QStringList{"live"});
}

TEST_F(QuotesTest, TheDialogShowsTheQuotedNotesAsQuoteCardsAndItsSegmentsSwitchTheList) {
    for (const char* uid : {"me", "a", "b", "q"}) {
        storeNote(uid, 1720000000);
    }
    quote("me", "a");
    quote("me", "b");
    // The controller, documents, media and clock are declared before the dialog, so they outlive
    // it; the deps hold only pointers to them.
    QuoteDetailController controller(*helper, noteOf("me"), QuoteType::byQuote, eventBus());
    editor::CachedNoteDocuments documents;
    notes::ui::PlaceholderMediaBlocks media;
    test::FakeClock clock;
    notes::ui::NoteListViewDeps deps;
    deps.documents = &documents;
    deps.media = &media;
    deps.clock = &clock;
    notes::ui::QuoteDetailDialog dialog(controller, deps);
    dialog.resize(560, 560);
    dialog.show();
    controller.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.titleText(), "引用详情(2)");
    // Paints at once instead of waiting for the event loop, so the card layout is read after a
    // paint.
    dialog.list()->viewport()->repaint();
    const auto card = dialog.list()->cardLayout(0);
    ASSERT_TRUE(card.has_value());
    EXPECT_FALSE(card->model.draggable);
    for (const auto& a : card->actions) {
        EXPECT_NE(a.action.id, HeaderActionId::append) << "no append inside the quotes dialog";
        EXPECT_NE(a.action.id, HeaderActionId::todo);
    }

    // The added link gives me one note in the other direction too. A second controller then finds
    // both lists filled, two quoted and one quoting, and its dialog shows the segments.
    quote("q", "me");
    QuoteDetailController both(*helper, noteOf("me"), QuoteType::quote, eventBus());
    notes::ui::QuoteDetailDialog segmented(both, deps);
    segmented.show();
    both.start();
    auto* byQuote = segmented.findChild<QPushButton*>("byQuoteTab");
    ASSERT_NE(byQuote, nullptr);
    EXPECT_TRUE(byQuote->isVisible());
    EXPECT_EQ(byQuote->text(), "被引用(1)");
    QTest::mouseClick(byQuote, Qt::LeftButton);
    EXPECT_EQ(both.currentTab(), QuoteType::byQuote);
    // After the click the list itself must have changed, not just the tab: its first row shows the
    // first note of the new list.
    EXPECT_EQ(segmented.list()->noteIndexAtRow(0), 0);
    EXPECT_EQ(both.shownList().first().unique_id, "q");
}
