// The note detail's header, its image-link "原文", its viewpoint stream, its template and
// mind-map states and its points tab, in the composed window against the local service: cards
// tapped open the dialog, its controls are pressed, what it shows is read off the screen, the
// clipboard and the system's opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "app/notes_page_fixture.h"
#include "controls/ui/build_text.h"
#include "controls/ui/by_quote_widget.h"
#include "db/db_manager.h"
#include "detail/note_detail_logic.h"
#include "detail/summary_tab_logic.h"
#include "detail/ui/media_header_cards.h"
#include "detail/ui/mind_map_waiting_picture.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "detail/ui/qa_tab.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/summary_tab.h"
#include "detail/ui/summary_text_view.h"
#include "detail/ui/template_tab.h"
#include "detail/ui/voice_header_card.h"
#include "editor/link_opener.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/mind_map_state.h"
#include "local_service/routes/server_state.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/quote_detail_dialog.h"
#include "sharing/ui/share_page.h"
#include "support/screenshot_checks.h"

using namespace vorlen;

namespace {

// Runs the composed app through the same steps in test after test: the local service's state is
// filled, startWith signs in and waits for the list, a card is tapped, and controls are found by
// object name and pressed. The fixture shares one guarded pointer to the open detail between
// openDetail, page() and closeDetail, so one detail has to be closed before the next is opened. A
// service answer has to be set before the action that loads it. Loading is asynchronous, so
// results are polled for, with kBound as the upper limit passed to waitUntil.
constexpr int kBound = 15000;

// Takes the place of the system's opener for as long as it lives, so a press records its address
// and starts no browser. The destructor resets the instance to null whoever set it, so two of
// these must not overlap.
class RecordingOpener final : public editor::LinkOpener {
public:
    RecordingOpener() { editor::LinkOpener::setInstance(this); }
    ~RecordingOpener() override { editor::LinkOpener::setInstance(nullptr); }
    void open(const QUrl& url) override { opened.append(url); }
    // Addresses in the order they were handed over. Whoever presses more than one link clears it
    // in between to see what each press added.
    QList<QUrl> opened;
};

/// A collected link whose first attachment has the source type `sourceType` (3 audio, 4 video,
/// 0 pictures) and the file `fileId`.
PulledItem linkNote(const QString& uid, qint64 time, int sourceType, const QString& fileId) {
    // The text is built from the uid, so "il" carries "il正文"; the image-link test looks for
    // exactly that string to prove the summary is not what the tab shows.
    PulledItem item = servedNote(uid, uid + "正文", time);
    // Audio and video links both take type 31, so within the note they are told apart by the
    // attachment's source type set below. Only source type 0 gives type 30.
    item.set_type(sourceType == 0 ? 30 : 31);
    item.set_share_parse_status(2);
    item.set_collect_summary_type(1);
    auto* media = item.add_attachment();
    // For audio and video links this id is also the key into the service's videoDetail ("fa",
    // "fv"). The image parse is keyed by the note's uid instead ("il", not "fi").
    media->set_file_id(fileId.toStdString());
    media->set_source_type(sourceType);
    media->set_path(QStringLiteral("test/7/%1.bin").arg(fileId).toStdString());
    return item;
}

// Every recording made here has the same file id, "frec", so one taskInfo or chapters entry under
// that key serves them all. Two recordings in one test therefore share their transcript.
PulledItem recordingNote(const QString& uid, qint64 time) {
    PulledItem item = servedNote(uid, "会议", time);
    item.set_sound_type(2);
    item.set_summary_status(2);
    auto* audio = item.add_attachment();
    audio->set_file_id("frec");
    audio->set_name("会议.mp3");
    audio->set_duration(600);
    return item;
}

// A null on either side gives false, so a control that was not found fails an expectation and does
// not crash it. A widget in another window is not within either, because isAncestorOf stops at the
// window's edge.
bool within(const QWidget* w, const QWidget* ancestor) {
    return w && ancestor && (w == ancestor || ancestor->isAncestorOf(w));
}

// Searches the descendants of root, not root itself, and without a name accepts any object name.
// isVisible() also needs every parent to be shown, so a match on a tab that is not in front is
// passed over.
template <class T>
T* visibleIn(QWidget* root, const QString& name = {}) {
    for (T* w : root->findChildren<T*>(name)) {
        if (w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

// The whole text has to match, so a label that merely contains the words does not count. For a
// toast, root must be the window the toast lies in, since labels of other windows are not
// searched.
bool showsLabel(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (l->isVisible() && l->text() == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Adds the detail dialog to the notes page fixture, which brings the service, the shell and the
// list. It owns closing the dialog, so a test that stops half way leaves none behind for the next
// one.
class DetailHeaderTest : public NotesPageWiringTest {
protected:
    // The dialog goes before the base fixture takes down what it runs on. GoogleTest calls this
    // after a failed ASSERT too, so a detail left open by an early return is still removed.
    void TearDown() override {
        closeDetail();
        NotesPageWiringTest::TearDown();
    }
    /// Signs in over `notes` (newest first in the list) and waits for all of them.
    void startWith(const std::vector<PulledItem>& notes) {
        // The notes have to be in the service's store before sign-in, so that the first pull
        // already brings all of them and the count awaited below can be reached.
        for (const PulledItem& n : notes) {
            served().pullStore.push_back(n);
        }
        signIn();
        start();
        ASSERT_TRUE(test::waitUntil([&] { return listed().size() == int(notes.size()); }, kBound));
        ASSERT_TRUE(settled());
    }
    /// Taps the card of `uid` until its detail shows.
    QPointer<detail::ui::NoteDetailDialog> openDetail(const QString& uid) {
        notes::ui::NoteListView* list = parts().page->list();
        // An unknown uid gives -1, which keeps the loop from running, so the caller gets a null
        // pointer back and its assertion fails.
        const int row = int(listed().indexOf(uid));
        // Taps up to five times and stops at the first dialog that shows. If an earlier dialog is
        // still held, no tap happens and that old one is returned, which is why tests call
        // closeDetail between two notes.
        for (int attempt = 0; attempt < 5 && dialog.isNull() && row >= 0; ++attempt) {
            list->scrollToNote(row);
            // repaint() draws at once where update() would only queue it, so the list has been
            // painted at its new scroll position before the card's layout is read.
            list->viewport()->repaint();
            const auto layout = list->cardLayout(row);
            if (!layout) {
                return {};
            }
            // The layout's rectangles start at the card's own corner, while the click needs
            // viewport coordinates. With the text at (16, 12), 200 by 40, and the card's corner at
            // (0, 240), the text moves to (16, 252) and the click lands on (115, 271).
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              layout->text.translated(list->cardRect(row).topLeft()).center());
            dialog = shownDetailDialog();
        }
        return dialog;
    }
    // Does nothing without a dialog, so tests can call it and TearDown can call it again. If
    // closing already destroyed the dialog, the guarded pointer is null and the delete has no
    // effect. Otherwise the delete destroys the page now and nulls the pointer, ready for the next
    // openDetail.
    void closeDetail() {
        if (dialog) {
            dialog->close();
            test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, kBound);
            delete dialog.data();
        }
    }
    // Null while no detail is open, so a test asserts on openDetail before it uses the page.
    detail::ui::NoteDetailPage* page() const { return dialog ? dialog->page() : nullptr; }
    // A reference to the running service's own state: a change made through it between two
    // presses, such as templateCode, applies to the answers that follow.
    local::DetailState& details() { return service->state<local::DetailState>(); }

    // Becomes null by itself when the dialog is destroyed, so "closed" is tested as null or
    // hidden.
    QPointer<detail::ui::NoteDetailDialog> dialog;
};

// Every kind shows "分享", which opens the note's share picture; only the links show "跳转原链接",
// which hands a web address to the system's opener unchanged and nothing else; the header card
// stands in the header row.
TEST_F(DetailHeaderTest, HeaderPillsByKindAndTheCardInTheHeaderRow) {
    // The three links cover an address to open ("al"), one with a scheme that is not a web address
    // ("vl") and an empty one ("il"). They match the opens column of the cases below.
    details().videoDetail["fa"] = QJsonObject{{"file_id", "fa"}, {"origin_url", "https://example.com/a"}};
    details().videoDetail["fv"] = QJsonObject{{"file_id", "fv"}, {"origin_url", "javascript:alert(1)"}};
    details().imageParse["il"] = QJsonObject{{"origin_url", ""}, {"content", QJsonArray{}}};
    details().taskInfo["frec"] = {QJsonObject{{"task_id", "frec"}, {"status", 2}}};
    startWith({linkNote("al", 1720000500, 3, "fa"), linkNote("vl", 1720000400, 4, "fv"),
               linkNote("il", 1720000300, 0, "fi"), recordingNote("rec", 1720000200),
               servedNote("plain", "普通笔记", 1720000100)});
    RecordingOpener opener;
    struct Case {
        const char* uid;
        bool link;
        bool card;
        QList<QUrl> opens;
    };
    // link says whether "跳转原链接" shows, card whether a media card stands in the header, and opens
    // is the complete list of addresses one press must hand over.
    const Case cases[] = {{"al", true, true, {QUrl("https://example.com/a")}},
                          {"vl", true, true, {}},
                          {"il", true, true, {}},
                          {"rec", false, true, {}},
                          {"plain", false, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        ASSERT_FALSE(openDetail(c.uid).isNull());
        QWidget* header = page()->findChild<QWidget*>("detailHeader");
        ASSERT_NE(header, nullptr);
        auto* share = page()->findChild<QPushButton*>("detailShare");
        auto* source = page()->findChild<QPushButton*>("detailOpenSource");
        ASSERT_TRUE(share && source);
        // "分享" shows for every kind, so it serves as the sign that the header is ready. The source
        // button is then read without a wait, because for "rec" and "plain" it has to be hidden
        // and there is nothing to wait for.
        ASSERT_TRUE(test::waitUntil([&] { return share->isVisible(); }, kBound));
        EXPECT_EQ(source->isVisible(), c.link);
        EXPECT_TRUE(within(share, header) && within(source, header));
        QWidget* card = nullptr;
        // The result is left unchecked because the comparison after it decides. For a kind without
        // a card the condition holds after one look, so the test does not sit out the whole bound,
        // and a card found in that look still fails the comparison.
        test::waitUntil(
            [&] {
                for (QWidget* w : page()->findChildren<QWidget*>()) {
                    if (w->isVisible() && (qobject_cast<detail::ui::VoiceHeaderCard*>(w) ||
                                           qobject_cast<detail::ui::VideoHeaderCard*>(w) ||
                                           qobject_cast<detail::ui::ImageHeaderCard*>(w))) {
                        card = w;
                    }
                }
                return card != nullptr || !c.card;
            },
            kBound);
        EXPECT_EQ(card != nullptr, c.card);
        if (card) {
            EXPECT_TRUE(within(card, header)) << "the card lies in the header row";
            EXPECT_FALSE(within(card, page()->leftPanel()));
            // Card and button can have different parents, so both corners are mapped to the page
            // before they are compared: the card stands left of the share pill.
            EXPECT_LT(card->mapTo(page(), QPoint(0, 0)).x(), share->mapTo(page(), QPoint(0, 0)).x());
        }
        if (QString(c.uid) == "plain") {
            // A plain note's card stands at the top of "原文", whatever order the list keeps.
            auto* noteCard = page()->findChild<notes::ui::NoteListView*>("detailNoteCard");
            ASSERT_NE(noteCard, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return noteCard->isVisible(); }, kBound));
            noteCard->viewport()->repaint();
            // The rectangle is in viewport coordinates, so a top under 40 means the card starts
            // near the upper edge; one centred or pushed down in a tall list would fail.
            EXPECT_LT(noteCard->cardRect(0).top(), 40);
        }
        if (c.link) {
            // The detail's loads first: the address comes from them.
            ASSERT_TRUE(settled());
            QTest::mouseClick(source, Qt::LeftButton);
            QCoreApplication::processEvents();
            // The full list is compared, so a second opening of the same address fails as well.
            // For "vl" and "il" it must stay empty, which proves something only because the loads
            // were awaited before the press.
            EXPECT_EQ(opener.opened, c.opens);
            opener.opened.clear();
        }
        {
            // The header as drawn: its pills with their labels, the card with its title (a
            // recording's green play button), a plain note's card at the top of "原文".
            QWidget* shown = dialog.data();
            const QImage shot = shown->grab().toImage();
            // Gives a widget's region in the shot, so that all checks below work on one picture of
            // the dialog.
            const auto at = [&](const QWidget* w) { return test::shots::regionOf(w, shown, shot); };
            EXPECT_GT(test::shots::inkShare(shot, at(share)), 0.02) << "分享 is drawn";
            if (c.link) {
                EXPECT_GT(test::shots::inkShare(shot, at(source)), 0.02) << "跳转原链接 is drawn";
            }
            if (card) {
                // The card's title is what it shows whatever its picture (these attachments have
                // none to load).
                auto* title = card->findChild<QLabel*>(QStringLiteral("headerTitle"));
                ASSERT_NE(title, nullptr);
                EXPECT_FALSE(title->text().isEmpty());
                // The label is wider than its words: where its text stands, by its alignment.
                const QRect words =
                    QStyle::alignedRect(title->layoutDirection(), title->alignment(),
                                        title->sizeHint().boundedTo(title->size()), title->rect());
                // boundedTo keeps the box inside the label if the hint is larger. An 80 by 20 hint
                // in a 300 by 24 label, aligned left and centred vertically, gives a box at (0,
                // 2). Measuring the box matters: 80 inked pixels are 5% of its 1600, but about 1%
                // of the label's 7200.
                const QRect wordsAt(title->mapTo(shown, words.topLeft()), words.size());
                EXPECT_GT(test::shots::inkShare(shot, wordsAt), 0.05) << "the header card's title is written";
            }
            if (QString(c.uid) == "rec") {
                // The green is taken from the current theme, so the check follows the theme if the
                // colour is changed there.
                EXPECT_GT(test::shots::shareNear(shot, at(card), Theme::current().colors.brandGreen, 40),
                          0.01)
                    << "the play button's green circle";
            }
            if (QString(c.uid) == "plain") {
                auto* noteCard = page()->findChild<notes::ui::NoteListView*>("detailNoteCard");
                const QRect sight = at(noteCard->viewport());
                // The card's rectangle is moved from the viewport into the shot and cut to the
                // part in view, since a card may reach beyond the viewport. The height asserted
                // next makes sure that enough of it is left to judge.
                const QRect drawn = noteCard->cardRect(0).translated(sight.topLeft()).intersected(sight);
                ASSERT_GT(drawn.height(), 24);
                EXPECT_GT(test::shots::inkShare(shot, drawn), 0.01) << "the note's card shows its text";
            }
            EXPECT_TRUE(test::shots::saveForReview(shot, QStringLiteral("detail_header_%1.png").arg(c.uid)));
        }
        QTest::mouseClick(share, Qt::LeftButton);
        sharing::SharePage* shared = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // The share page may lie in a window of its own, so all top-level windows are
                // searched and not just the dialog.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    for (auto* p : top->findChildren<sharing::SharePage*>()) {
                        shared = p->isVisible() ? p : shared;
                    }
                }
                return shared != nullptr;
            },
            kBound))
            << "分享 opens the share picture";
        shared->window()->close();
        // Waits until the share page is gone, because the next case searches for a visible one and
        // would take a leftover for its own.
        ASSERT_TRUE(test::waitUntil([&] { return !shared->isVisible(); }, kBound));
        closeDetail();
    }
}

// An image link's "原文" is its parsed page, not the summary, with "全文复制"; without a parse
// the tab is empty.
TEST_F(DetailHeaderTest, AnImageLinksOriginalIsItsParsedPageCopiedWhole) {
    // Keyed by the note's uid. The second note, "none", gets no entry, which is what makes its tab
    // empty later on.
    details().imageParse["il"] = QJsonObject{
        {"origin_url", "https://example.com/p"},
        {"content",
         QJsonArray{QJsonObject{{"insert", "网页正文第一段\n"}}, QJsonObject{{"insert", "第二段"}}}}};
    startWith({linkNote("il", 1720000300, 0, "fi"), linkNote("none", 1720000200, 0, "fn")});
    ASSERT_FALSE(openDetail("il").isNull());
    QPushButton* tab = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (tab = visibleIn<QPushButton>(page(), "detailTab_1")) != nullptr; }, kBound));
    EXPECT_EQ(tab->text(), "原文");
    QTest::mouseClick(tab, Qt::LeftButton);
    auto* original = page()->findChild<detail::ui::SummaryTextView*>("imageOriginalText");
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The tab's container can be up before its text has loaded, so the wait covers the
            // container, the text view inside it and the first words.
            return original->isVisible() && original->text()->isVisible() &&
                   original->text()->document()->toPlainText().startsWith("网页正文第一段");
        },
        kBound));
    EXPECT_FALSE(original->text()->document()->toPlainText().contains("il正文")) << "not the note's summary";
    auto* copy = page()->findChild<QPushButton*>("imageOriginalCopy");
    ASSERT_TRUE(copy && copy->isVisible());
    // Emptied first, so that text left from an earlier copy cannot pass for the result of this
    // press.
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    // Beginning and second paragraph are checked apart, which leaves the line breaks between and
    // after them open.
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("网页正文第一段"));
    EXPECT_TRUE(QApplication::clipboard()->text().contains("第二段"));
    // Searched from the dialog, because the toast lies over the detail and need not be inside the
    // page.
    EXPECT_TRUE(test::waitUntil([&] { return showsLabel(dialog, "已复制全文"); }, kBound))
        << "the toast over the detail";
    closeDetail();

    // No parse served: the tab shows nothing.
    ASSERT_FALSE(openDetail("none").isNull());
    ASSERT_TRUE(test::waitUntil(
        [&] { return (tab = visibleIn<QPushButton>(page(), "detailTab_1")) != nullptr; }, kBound));
    QTest::mouseClick(tab, Qt::LeftButton);
    // Looked up anew: closeDetail destroyed the first dialog, and the earlier pointer went with
    // it.
    original = page()->findChild<detail::ui::SummaryTextView*>("imageOriginalText");
    ASSERT_TRUE(test::waitUntil([&] { return original && original->isVisible(); }, kBound));
    // The checks below are for absence, which would also hold while a parse was still on its way,
    // so all loading has to be over first.
    ASSERT_TRUE(settled());
    EXPECT_FALSE(original->text()->isVisible());
    EXPECT_FALSE(page()->findChild<QPushButton*>("imageOriginalCopy")->isVisible());
}

namespace {

// One server-sent event: a data line closed by an empty line. The message goes through JSON, which
// writes its line breaks as escapes; a raw one would end the data line early. "再一段" with a line
// break becomes data: {"code":200,"msg":"再一段\n"} on a single line.
QByteArray part(const QString& msg) {
    return "data: " + QJsonDocument(QJsonObject{{"code", 200}, {"msg", msg}}).toJson(QJsonDocument::Compact) +
           "\n\n";
}

/// A recording with its summary done and a long transcript, for the detail's tabs.
PulledItem summarisedRecording(local::DetailState& details, const QString& uid, const QString& text) {
    // Every note made here has this same time, so a test with two of them changes one to keep
    // their order in the list certain. The function also writes to the service's state; called
    // inside startWith's argument, it has done so before the sign-in.
    PulledItem item = recordingNote(uid, 1720000000);
    // The text is pasted into the JSON as it is, so it must not contain quotes or backslashes. "短"
    // becomes [{"insert":"短\n"}].
    item.set_content(QStringLiteral(R"([{"insert":"%1\n"}])").arg(text).toStdString());
    details.taskInfo["frec"] = {
        QJsonObject{{"task_id", "frec"},
                    {"status", 2},
                    {"original_text",
                     QJsonArray{QJsonObject{{"begin_time", 0}, {"text", "大家好"}, {"user_name", "A"}}}}}};
    details.chapters["frec"] = {QJsonObject{{"status", 2}}};
    return item;
}

}  // namespace

// A viewpoint summary streamed by the service: a reader at the end follows it; one 100 px or more
// up, or holding the pointer down, stays where they are; what shows is the parts joined.
TEST_F(DetailHeaderTest, AStreamedViewpointIsFollowedOnlyByAReaderAtItsEnd) {
    QString first;
    // Eighty lines make the first part alone taller than the view, so there is something to scroll
    // before the second part comes.
    for (int i = 0; i < 80; ++i) {
        first += QStringLiteral("第%1行观点\n").arg(i);
    }
    const QStringList parts{first, QStringLiteral("接着一段\n"), QStringLiteral("再一段\n"),
                            QStringLiteral("最后一段")};
    local::SseScript script;
    // The pause between parts is the time in which the test scrolls up or presses the pointer,
    // after the first part and before the next.
    script.chunkDelayMs = 250;
    script.chunks.clear();
    for (const QString& p : parts) {
        script.chunks.append(part(p));
    }
    // The path is the route's own spelling, and the request count in the failure message below
    // uses the same one.
    service->state<local::SseState>().byPath["/v1/summary/generate-perspetive-summary"] = script;
    // The second entry has no summary yet, so a tap on its chip is expected to start the stream.
    // Its chip has index 1 while its id is 2.
    details().perspectives["rec"] =
        QJsonArray{QJsonObject{{"id", 1}, {"name", "默认"}, {"summary_status", 2}, {"summary", "总结"}},
                   QJsonObject{{"id", 2}, {"name", "销售"}, {"summary_status", 0}, {"summary", ""}}};
    startWith({summarisedRecording(details(), "rec", "会议要点")});
    enum class Reader { atEnd, up100, holding };
    // Each round opens the detail afresh and streams the same script from the start, so the three
    // readers do not affect one another.
    for (const Reader reader : {Reader::atEnd, Reader::up100, Reader::holding}) {
        SCOPED_TRACE(int(reader));
        ASSERT_FALSE(openDetail("rec").isNull());
        QPushButton* chip = nullptr;
        ASSERT_TRUE(test::waitUntil(
            [&] { return (chip = visibleIn<QPushButton>(page(), "perspectiveChip_1")); }, kBound));
        auto* tab = page()->findChild<detail::ui::SummaryTab*>();
        ASSERT_NE(tab, nullptr);
        QTextEdit* view = tab->perspectiveView();
        QScrollBar* bar = view->verticalScrollBar();
        // What the page shows as each part arrives (after the page took it in).
        struct Seen {
            QString text;
            int value;
            int maximum;
        };
        QList<Seen> seen;
        // Slots run in the order they were connected, so this one, added after the tab was built,
        // reads the text and the scroll bar after the earlier ones have run. It writes to locals
        // of this round, so the detail has to be closed before the round ends.
        QObject::connect(&tab->logic(), &detail::SummaryTabLogic::streamed, tab, [&](qint64) {
            seen.append({tab->shownText(), bar->value(), bar->maximum()});
        });
        QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }, kBound))
            << service->requestsTo("/v1/summary/generate-perspetive-summary").size() << " asked; shows "
            << tab->shownText().left(40).toStdString();
        // More than 300 px of range makes 100 px up a position in the middle of the text, clearly
        // away from both ends.
        ASSERT_GT(bar->maximum(), 300) << "the first part overflows the page";
        EXPECT_EQ(seen.first().value, seen.first().maximum) << "the first part is followed to its end";
        int kept = -1;
        if (reader == Reader::up100) {
            // Exactly 100 px above the end, the nearest position that counts as having scrolled
            // away. With a maximum of 1500 the reader stands at 1400 and must still be there after
            // the last part.
            bar->setValue(bar->maximum() - 100);
            kept = bar->value();
        } else if (reader == Reader::holding) {
            // This reader stands at the end and would be followed if not for the button. The
            // release comes after the checks, so the pointer is down while the remaining parts
            // arrive.
            kept = bar->value();
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        }
        // One signal is expected for each part, so the fourth entry holds the state after the
        // whole text has arrived.
        ASSERT_TRUE(test::waitUntil([&] { return seen.size() == parts.size(); }, kBound));
        const Seen& last = seen.last();
        EXPECT_EQ(last.text, parts.join(QString())) << "the parts joined";
        if (reader == Reader::atEnd) {
            EXPECT_EQ(last.value, last.maximum) << "a reader at the end follows";
        } else {
            EXPECT_EQ(last.value, kept) << "the reader stays put";
            // The later parts made the text longer, so a reader who stayed put is now above the
            // end. This also rules out that the maximum simply did not change.
            EXPECT_LT(last.value, last.maximum);
        }
        if (reader == Reader::holding) {
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        }
        // The stream's end fetches the list again before the next round.
        ASSERT_TRUE(test::waitUntil([&] { return !tab->logic().generatingText(2).has_value(); }, kBound));
        closeDetail();
    }
}

// A refused card list, and a service with no categories, end on "暂无模板", never on loading;
// served again, a chip tap lists the category's cards.
TEST_F(DetailHeaderTest, TemplateFailuresShowNoTemplatesAndAChipTapLoadsAgain) {
    // The cards below are filed under the category ids 7 and 8, not under positions in this array.
    details().templateCategories =
        QJsonArray{QJsonObject{{"id", 7}, {"name", "工作"}}, QJsonObject{{"id", 8}, {"name", "学习"}}};
    details().templateCards[7] =
        QJsonArray{QJsonObject{{"id", 71}, {"subtitle", "周报"}, {"title", "整理成周报"}}};
    details().templateCards[8] =
        QJsonArray{QJsonObject{{"id", 81}, {"subtitle", "笔记"}, {"title", "学习笔记"}}};
    startWith({summarisedRecording(details(), "rec", "会议要点")});
    ASSERT_FALSE(openDetail("rec").isNull());
    detail::ui::RightTabView* pane = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (pane = page()->rightTabView()) != nullptr; }, kBound));
    QTest::mouseClick(pane->tabButton(1), Qt::LeftButton);
    QWidget* templates = pane->templateTab();
    // The first category's cards were asked for with the categories; the next ask is refused.
    ASSERT_TRUE(test::waitUntil(
        [&] { return visibleIn<QPushButton>(templates, "templateCard_0") != nullptr; }, kBound));
    // Set while the page is open, so the cards already shown stay a success and the next chip tap
    // meets the refusal.
    details().templateCode = 500;
    // The second category served, "学习" with id 8; its card "学习笔记" is what the last tap has to
    // bring.
    QPushButton* second = visibleIn<QPushButton>(templates, "templateCategory_2");
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return showsLabel(templates, "暂无模板"); }, kBound));
    EXPECT_FALSE(showsLabel(templates, "加载中..."));
    details().templateCode = 200;
    // Found by name again, so a chip row rebuilt after the refusal leaves no stale pointer in use.
    QTest::mouseClick(visibleIn<QPushButton>(templates, "templateCategory_2"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The first category's card has the same object name, so only the text tells whether
            // the right list is shown.
            QPushButton* card = visibleIn<QPushButton>(templates, "templateCard_0");
            return card && card->text().contains("学习笔记");
        },
        kBound))
        << "served again, the chip lists its cards";
    closeDetail();

    // No categories at all.
    details().templateCategories = QJsonArray{};
    ASSERT_FALSE(openDetail("rec").isNull());
    // The pane of the closed dialog no longer exists, so both the pane and its template tab are
    // fetched from the new page.
    ASSERT_TRUE(test::waitUntil([&] { return (pane = page()->rightTabView()) != nullptr; }, kBound));
    QTest::mouseClick(pane->tabButton(1), Qt::LeftButton);
    templates = pane->templateTab();
    ASSERT_TRUE(test::waitUntil([&] { return showsLabel(templates, "暂无模板"); }, kBound));
    EXPECT_FALSE(showsLabel(templates, "加载中..."));
}

// While the service answers that the map is being made, the waiting view shows its picture at
// a real size, its shimmer running only while it is shown.
TEST_F(DetailHeaderTest, TheMindMapWaitingPictureHasARealSize) {
    service->state<local::MindMapState>().scripts["rec"] = {local::MindMapAnswer::failure(100000, "生成中")};
    startWith({summarisedRecording(details(), "rec", "会议要点")});
    ASSERT_FALSE(openDetail("rec").isNull());
    detail::NoteDetailLogic* logic = page()->logic();
    QPushButton* tab = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The index is asked for on every poll, because the set of tabs may still change while
            // the note loads. The caption is checked too, so that another tab standing at that
            // index for a moment is not pressed.
            tab =
                visibleIn<QPushButton>(page(), QStringLiteral("detailTab_%1").arg(logic->mindMapTabIndex()));
            return tab && tab->text() == "思维导图";
        },
        kBound));
    QTest::mouseClick(tab, Qt::LeftButton);
    detail::ui::MindMapWaitingPicture* picture = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (picture = visibleIn<detail::ui::MindMapWaitingPicture>(page())) != nullptr; }, kBound));
    EXPECT_GE(picture->width(), 200);
    EXPECT_GE(picture->height(), 100);
    EXPECT_TRUE(picture->animating());
    // Drawn: the blocks' grey on the page's white.
    const QImage drawn = picture->grab().toImage();
    int grey = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // Plain white is 255 and does not count; a light block of 238 does, while a faint 245
            // does not. The 500 pixels asked for are 2.5% of the smallest size accepted above, 200
            // by 100.
            grey += qGray(drawn.pixel(x, y)) < 240 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 500) << "the picture is drawn";
    // Leaving the tab hides the picture without the test destroying anything, so the same pointer
    // can be asked afterwards whether its animation has stopped.
    QTest::mouseClick(visibleIn<QPushButton>(page(), "detailTab_0"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !picture->isVisible(); }, kBound));
    EXPECT_FALSE(picture->animating()) << "no timer while hidden";
}

// "生成思维导图" on a short note: the toast shows over the detail dialog, and nothing is asked.
TEST_F(DetailHeaderTest, AShortNotesMindMapToastShowsOverTheDetail) {
    // With this answer the tab comes to offer its generate button, which the test waits for before
    // it presses.
    service->state<local::MindMapState>().scripts["rec"] = {local::MindMapAnswer::failure(400026, "不存在")};
    startWith({summarisedRecording(details(), "rec", "短")});
    ASSERT_FALSE(openDetail("rec").isNull());
    detail::NoteDetailLogic* logic = page()->logic();
    QPushButton* tab = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            tab =
                visibleIn<QPushButton>(page(), QStringLiteral("detailTab_%1").arg(logic->mindMapTabIndex()));
            return tab && tab->text() == "思维导图";
        },
        kBound));
    QTest::mouseClick(tab, Qt::LeftButton);
    QPushButton* generate = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (generate = visibleIn<QPushButton>(page(), "mindMapGenerateButton")) != nullptr; },
        kBound));
    // Counts requests to the mind-map routes other than GET, so the reads a page makes to learn
    // the map's state do not disturb it. One GET and one POST give 1.
    const auto asked = [&] {
        qsizetype n = 0;
        for (const auto& r : service->requests()) {
            n += r.path.contains("mind-map") && r.method != "GET" ? 1 : 0;
        }
        return n;
    };
    // Taken just before the press, so the comparison at the end concerns this press alone.
    const qsizetype before = asked();
    QTest::mouseClick(generate, Qt::LeftButton);
    QLabel* toast = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (QLabel* l : dialog->findChildren<QLabel*>()) {
                toast = l->isVisible() && l->text() == "笔记正文不足以生成思维导图" ? l : toast;
            }
            return toast != nullptr;
        },
        kBound))
        << "the toast lies over the dialog, not under it";
    // A toast that belongs to the dialog's window is drawn with it; one that belonged to the main
    // window would be covered.
    EXPECT_EQ(toast->window(), dialog.data());
    // Read after the toast has appeared, when the press has been handled.
    EXPECT_EQ(asked(), before) << "no request";
}

// Points with a Markdown overview show a heading and bold text; a point list shows "要点1", the
// question and the answer.
TEST_F(DetailHeaderTest, ThePointsTabDrawsItsMarkdownAndItsList) {
    // The two notes differ in the shape of their answer: a "markdown" field leads to the text
    // view, a "list" field to the separate entries.
    details().qaPoints["rec"] = {QJsonObject{{"status", 2}, {"markdown", "## 标题\n**粗体**"}}};
    details().qaPoints["rec2"] = {QJsonObject{
        {"status", 2}, {"list", QJsonArray{QJsonObject{{"question", "预算多少"}, {"answer", "十万元"}}}}}};
    PulledItem second = summarisedRecording(details(), "rec2", "第二场会议");
    // summarisedRecording gives both notes the same time, so the second is made older to fix its
    // place below the first.
    second.set_create_time(1710000000);
    startWith({summarisedRecording(details(), "rec", "会议要点"), second});
    const auto pressPoints = [&] {
        detail::NoteDetailLogic* logic = page()->logic();
        QPushButton* tab = nullptr;
        test::waitUntil(
            [&] {
                // The tab's index is used only once hasQATab() holds, since without the tab it
                // names nothing. If the tab does not come, nothing is pressed and the caller's
                // next wait fails.
                tab = logic->hasQATab() ? visibleIn<QPushButton>(
                                              page(), QStringLiteral("detailTab_%1").arg(logic->qaTabIndex()))
                                        : nullptr;
                return tab && tab->text() == "要点";
            },
            kBound);
        if (tab) {
            QTest::mouseClick(tab, Qt::LeftButton);
        }
        return page()->findChild<detail::ui::QATab*>();
    };
    ASSERT_FALSE(openDetail("rec").isNull());
    detail::ui::QATab* qa = pressPoints();
    ASSERT_NE(qa, nullptr);
    QTextDocument* shown = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The document is fetched on each poll, so one replaced while the points load is not
            // kept.
            shown = qa->markdownView()->text()->document();
            return qa->shown() == detail::ui::QATab::Shown::markdown && qa->markdownView()->isVisible() &&
                   shown && shown->toPlainText().contains("粗体");
        },
        kBound));
    bool heading = false;
    bool bold = false;
    QFont titleFont;
    QFont boldFont;
    // A heading level belongs to the block and boldness to a run of characters, so both levels are
    // walked. The two fonts are kept for the size comparison below.
    for (QTextBlock b = shown->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains("标题")) {
                titleFont = it.fragment().charFormat().font();
                heading = heading || b.blockFormat().headingLevel() == 2;
            }
            if (it.fragment().text().contains("粗体")) {
                boldFont = it.fragment().charFormat().font();
                bold = bold || it.fragment().charFormat().fontWeight() >= QFont::Bold;
            }
        }
    }
    // A heading without a level still counts if it is larger than the bold text. A QFont reports
    // -1 for the unit it was not set in, hence both comparisons: at 18 px against 14 px the pixel
    // sizes decide, while the point sizes are both -1 and say nothing.
    heading = heading || titleFont.pixelSize() > boldFont.pixelSize() ||
              titleFont.pointSizeF() > boldFont.pointSizeF();
    EXPECT_TRUE(heading) << "the heading is drawn as one";
    EXPECT_TRUE(bold) << "the bold text is bold";
    EXPECT_FALSE(shown->toPlainText().contains("**")) << "no Markdown marks";
    closeDetail();

    ASSERT_FALSE(openDetail("rec2").isNull());
    qa = pressPoints();
    ASSERT_NE(qa, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return qa->shown() == detail::ui::QATab::Shown::list; }, kBound));
    QWidget* entry = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (entry = visibleIn<QWidget>(qa, "qaPoint_0")) != nullptr; }, kBound));
    EXPECT_EQ(entry->findChild<QWidget*>("qaPointChip")->accessibleName(), "要点1");
    EXPECT_EQ(entry->findChild<QLabel*>("qaQuestion")->text(), "预算多少");
    // The answer is read from the property and not from the label's text, so the check does not
    // depend on how the label marks it up.
    EXPECT_EQ(entry->findChild<QLabel*>("qaAnswer")->property("plainAnswer").toString(), "十万元");
    EXPECT_TRUE(entry->findChild<QLabel*>("qaAnswer")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GE(entry->findChild<QLabel*>("qaQuestion")->font().weight(), QFont::DemiBold);
}

namespace {

/// A note whose content quotes `mentioned`, with the quote listed beside it as the server does.
PulledItem quotingNote(const QString& uid, const QString& mentioned, qint64 time) {
    PulledItem item = servedNote(uid, "", time);
    // The mention is an object of its own, written out as a string and put inside an insert, so
    // the content holds JSON within JSON. The "quote" attribute beside it marks that string as a
    // quote.
    const QJsonObject mention{
        {"styled-embedQuote-mention",
         QJsonObject{{"unique_id", mentioned}, {"title", QStringLiteral("标题") + mentioned}}}};
    const QJsonArray content{
        QJsonObject{{"insert", uid + "见"}},
        QJsonObject{{"insert", QString::fromUtf8(QJsonDocument(mention).toJson(QJsonDocument::Compact))},
                    {"attributes", QJsonObject{{"type", "quote"}}}},
        QJsonObject{{"insert", "\n"}}};
    item.set_content(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
    // The link runs from the quoting note to the quoted one: for "b" quoting "a", unique_id is "b"
    // and quote_unique_id is "a". Both ids must agree with the content above.
    auto* quote = item.add_block_quotes();
    quote->set_unique_id(uid.toStdString());
    quote->set_quote_unique_id(mentioned.toStdString());
    return item;
}

}  // namespace

// The more menu's information ends with "被引用N条" for a quoted note (notes deleted for good not
// counted); pressing it opens the quotes dialog on the quoting notes. A note nobody quotes has no row.
TEST_F(DetailHeaderTest, TheMoreMenuCountsTheQuotingNotesAndOpensThem) {
    startWith({quotingNote("gone", "a", 1720000400), quotingNote("c", "a", 1720000300),
               quotingNote("b", "a", 1720000200), servedNote("a", "被引用的笔记", 1720000100),
               servedNote("lone", "无人引用", 1720000000)});
    db::DBManager& store = shell->session().services().noteStore();
    // Marked in the local database after the pull and before the menu opens. Three notes quote
    // "a", and with "gone" at -1 two remain, the number that the menu row and the dialog's title
    // must show.
    ASSERT_TRUE(store.execute("UPDATE TABLE_NOTE_LIST SET status = -1 WHERE unique_id = 'gone'").ok());
    notes::ui::NoteListView* list = parts().page->list();
    // Taps the card's more button with the same shift from card to viewport coordinates as
    // openDetail, but once. It returns null if the card has no layout or no menu comes up.
    const auto openMore = [&](const QString& uid) -> QWidget* {
        const int row = int(listed().indexOf(uid));
        list->scrollToNote(row);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(row);
        if (!layout) {
            return nullptr;
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          layout->more.translated(list->cardRect(row).topLeft()).center());
        QWidget* menu = nullptr;
        test::waitUntil(
            [&] { return (menu = visibleIn<QWidget>(shell->homeWindow(), "moreMenu")) != nullptr; }, kBound);
        return menu;
    };
    QWidget* menu = openMore("a");
    ASSERT_NE(menu, nullptr);
    controls::ByQuoteWidget* row = nullptr;
    ASSERT_TRUE(
        test::waitUntil([&] { return (row = visibleIn<controls::ByQuoteWidget>(menu)) != nullptr; }, kBound));
    EXPECT_EQ(row->text(), "被引用2条");
    EXPECT_EQ(row->findChild<QLabel*>("byQuoteText")->text(), "被引用2条");
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(row, Qt::LeftButton);
    notes::ui::QuoteDetailDialog* quotes = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            quotes = shell->homeWindow()->findChild<notes::ui::QuoteDetailDialog*>();
            return quotes && quotes->isVisible() && quotes->titleText() == "被引用详情(2)";
        },
        kBound))
        << "the quotes dialog on the quoted-by list";
    // The menu has to be gone before openMore is used again, because it looks for any visible
    // "moreMenu" and would return this one.
    EXPECT_TRUE(test::waitUntil([&] { return !menu->isVisible(); }, kBound)) << "the menu closed";
    // A toast raised now shows over the quotes dialog, not under it in the main window.
    ToastUtil::showToast(QStringLiteral("引用列表已打开"));
    EXPECT_TRUE(test::waitUntil([&] { return showsLabel(quotes->window(), "引用列表已打开"); }, kBound));
    quotes->list()->viewport()->repaint();
    EXPECT_TRUE(quotes->list()->cardRect(0).isValid());
    EXPECT_TRUE(quotes->list()->cardRect(1).isValid());
    // Rows 0 and 1 have a place and row 2 has none, which together say that the list holds exactly
    // two cards.
    EXPECT_FALSE(quotes->list()->cardRect(2).isValid()) << "B and C only";
    quotes->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return !quotes->isVisible(); }, kBound));

    QWidget* lone = openMore("lone");
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(visibleIn<controls::ByQuoteWidget>(lone), nullptr) << "nobody quotes it: no row";
}

// The header's back control is a drawn arrow, no text glyph; a tap closes the detail.
TEST_F(DetailHeaderTest, TheBackControlIsADrawnArrowThatClosesTheDetail) {
    startWith({servedNote("plain", "普通笔记", 1720000100)});
    ASSERT_FALSE(openDetail("plain").isNull());
    auto* back = page()->findChild<QPushButton*>("detailBack");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return back->isVisible(); }, kBound));
    EXPECT_TRUE(back->text().isEmpty()) << back->text().toStdString();
    // The arrow's ink: pixels clearly darker than the header's ground around the button.
    const QImage shown = back->grab().toImage();
    // The corner pixel serves as the ground, since the arrow does not reach it. On a ground of 255
    // a pixel counts below 195, so the pale edge of a smoothed line is left out.
    const int ground = qGray(shown.pixel(0, 0));
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            ink += qGray(shown.pixel(x, y)) < ground - 60 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 8) << "no arrow drawn in the back control";
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    // Closing may destroy the dialog or just hide it, and either one counts.
    EXPECT_TRUE(test::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, kBound));
}
