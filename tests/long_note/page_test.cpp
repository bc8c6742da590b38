// The long-note window's page over its controller and the main window's manager (real hub):
// keys and clicks on the real editor and toolbar, the "#" pop-up, the emoji panel, Ctrl+V, the
// size reports, the media views and the dictation button.
#include "long_note_fixture.h"

#include "support/fake_clock.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/emoji_stack_widget.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/embed_object_handler.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "long_note/long_note_controller.h"
#include "long_note/ui/long_note_page.h"
#include "notes/composer/ui/composer_tag_input.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/editor_emoji_button.h"

using namespace vorlen;
using namespace vorlen::test;
using long_note::LongNoteController;
using long_note::LongNotePage;
namespace method = long_note::method;

namespace {

TagList tagNamed(const QString& name) {
    TagList t;
    t.name = name;
    return t;
}

// A dictation that writes what it is told to say, as the recogniser would.
class SpokenDictation final : public notes::DictationBinding {
public:
    explicit SpokenDictation(editor::RichTextController* editor) : _editor(editor) {}
    bool isActive() const override { return _active; }
    // Only marks the dictation as running; the words appear when it stops.
    void start() override {
        _active = true;
        Q_EMIT stateChanged();
    }
    void stop() override {
        // Stopping twice must not write the words twice, so the text goes in only while active.
        if (_active) {
            const int at = _editor->selection().start();
            // The two characters are one UTF-16 unit each, so the caret lands at `at + 2`, right
            // behind them. The insert comes before the state change, so a listener to stateChanged
            // already finds the words in the document.
            _editor->replaceText(at, 0, QStringLiteral("说完"), editor::TextSelection::collapsed(at + 2));
        }
        _active = false;
        Q_EMIT stateChanged();
    }
    // Nothing is put off: when this returns, the words are in the document and can be sent with
    // it.
    void stopForSubmit() override { stop(); }

private:
    editor::RichTextController* _editor;
    bool _active = false;
};

// Puts a controller and its page on the window end of the channel, while the fixture's manager
// answers at the other end. Each test builds the page with show(), so it can choose the tags on
// offer first.
class PageTest : public LongNoteTest {
protected:
    void SetUp() override {
        LongNoteTest::SetUp();
        // The window has to be open before windowDeps, which looks up the client by this id.
        windowId = open();
        long_note::LongNoteControllerDeps deps = windowDeps(windowId);
        deps.clock = &clock;
        controller = std::make_unique<LongNoteController>(deps);
        // Notes the name of each call the manager has finished, in order. The tests use this to
        // tell what was sent and what was not.
        QObject::connect(manager.get(), &long_note::LongNoteWindowManager::callHandled, manager.get(),
                         [this](const QString& m) { handled.append(m); });
    }
    void TearDown() override {
        // Destroying the window takes the page with it. The page points to the controller and the
        // controller to the window's client, so the order is page, controller, then the fixture
        // that deletes the client.
        window.reset();
        controller.reset();
        LongNoteTest::TearDown();
    }
    // Starts the controller without a draft and builds a page over it in a fresh window. The page
    // belongs to the window, so `page` dangles as soon as `window` is reset, until the next
    // show().
    LongNotePage& show(QList<TagList> tags = {}) {
        controller->init({});
        long_note::LongNotePageDeps deps;
        deps.saveWindowSize = [this](QSizeF size) { sizes.append(size); };
        deps.pauseUploads = [this] { ++pauses; };
        deps.tagInput.store = kv.get();
        deps.tagInput.userId = [] { return QStringLiteral("u7"); };
        // The tags are captured by value because the page calls this long after show() has
        // returned.
        deps.tagInput.userTags = [tags] { return tags; };
        deps.dictation = [](editor::RichTextController* editor) {
            return std::unique_ptr<notes::DictationBinding>(std::make_unique<SpokenDictation>(editor));
        };
        deps.media.hosts.windowId = int(windowId);
        deps.media.hosts.windowCalls = windows->client(windowId);
        deps.clock = &clock;
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        auto* column = new QVBoxLayout(window.get());
        // Without margins the page is exactly as large as the window, so tests can compare
        // reported sizes with the ones they gave the window.
        column->setContentsMargins(0, 0, 0, 0);
        page = new LongNotePage(controller.get(), deps, window.get());
        column->addWidget(page);
        window->show();
        window->activateWindow();
        // The key clicks are meant for the editor, and the pop-ups are tried with the caret in it.
        page->editor()->setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *page;
    }
    // The text includes the document's closing line break, so an expectation for "abc" reads
    // "abc\n".
    QString plain() const { return controller->document().plainText(); }
    void type(const QString& s) { QTest::keyClicks(page->editor(), s); }
    // Waits for at least `count` calls of this name since the test began; the list is not cleared
    // between waits.
    bool waitHandled(const QString& m, int count = 1) {
        return QTest::qWaitFor([&] { return handled.count(m) >= count; }, 15000);
    }

    /// The page's size delay and the controller's clipboard hold.
    FakeClock clock;
    qint64 windowId = 0;
    std::unique_ptr<LongNoteController> controller;
    std::unique_ptr<QWidget> window;
    LongNotePage* page = nullptr;
    QStringList handled;
    QList<QSizeF> sizes;
    int pauses = 0;
};

// One row of the Enter table: what is typed, the modifiers held, whether the tag pop-up must be
// open before the key, and the whole text after it.
struct EnterCase {
    const char* name;
    QString typed;
    Qt::KeyboardModifiers modifiers;
    bool popup;
    QString after;
};

class PageEnterTable : public PageTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(PageEnterTable, EnterBreaksTheLineOrTakesTheOfferedTag) {
    const EnterCase& c = GetParam();
    // Two tags, of which "#ab" fits only "Abc"; the match ignores case. The other shows that the
    // list is filtered.
    show({tagNamed("Abc"), tagNamed("xyz")});
    type(c.typed);
    // The pop-up may be null as long as none was opened, so it is tested for existence before
    // visibility.
    ASSERT_EQ(page->tagInput()->tagPopup() && page->tagInput()->tagPopup()->isVisible(), c.popup);
    if (c.popup) {
        QStringList offered;
        for (const TagList& t : page->tagInput()->activeTags()) {
            offered << t.name.value_or(QString());
        }
        EXPECT_EQ(offered, QStringList{"Abc"});
        // Index 1 is the first letter after the "#". It already carries the tag attribute while
        // the pop-up is open, before a tag is chosen.
        EXPECT_EQ(controller->document().attributesAt(1).value("type").toString(), "tag");
    }
    QTest::keyClick(page->editor(), Qt::Key_Return, c.modifiers);
    EXPECT_EQ(plain(), c.after);
    EXPECT_FALSE(page->tagInput()->tagPopup() && page->tagInput()->tagPopup()->isVisible());
}

// Taking the tag replaces "#ab" by "#Abc" and a space. A plain Enter on "abc" adds a space and a
// break, which with the document's own closing break gives "abc \n\n". With Shift or Ctrl the text
// stays as typed.
const EnterCase kEnterCases[] = {
    {"popup_takes_the_first_tag", "#ab", Qt::NoModifier, true, "#Abc \n"},
    {"plain_enter_breaks_with_a_space", "abc", Qt::NoModifier, false, "abc \n\n"},
    {"shift_enter_inserts_nothing", "abc", Qt::ShiftModifier, false, "abc\n"},
    {"ctrl_enter_inserts_nothing", "abc", Qt::ControlModifier, false, "abc\n"},
};

// The row's name becomes part of the test's name, where googletest takes letters, digits and
// underscores, hence the names without spaces.
INSTANTIATE_TEST_SUITE_P(Keys, PageEnterTable, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageTest, TheTagAndMentionButtonsStartTheirPopupsAtTheCaret) {
    show({tagNamed("Abc")});
    type("ab");
    // The caret goes between "a" and "b". The button must put a space before its sign, since "a"
    // stands directly in front, and leave "b" behind it: "a #b".
    controller->quill().updateSelection(editor::TextSelection::collapsed(1));
    page->findChild<QToolButton*>("longNoteTag")->click();
    EXPECT_EQ(plain(), "a #b\n");
    EXPECT_TRUE(page->tagInput()->tagPopup() && page->tagInput()->tagPopup()->isVisible());
    EXPECT_TRUE(page->editor()->hasFocus());

    // Without tags the "#" stays text and nothing opens.
    window.reset();
    // The first page is gone by now, so the controller it pointed to can be replaced. The new one
    // has no services at all, which is enough for typing.
    controller = std::make_unique<LongNoteController>(long_note::LongNoteControllerDeps{});
    show();
    type("#");
    EXPECT_FALSE(page->tagInput()->tagPopup() && page->tagInput()->tagPopup()->isVisible());
    // The rule for the space holds here too: the sign follows a "#", so the text becomes "# @".
    page->findChild<QToolButton*>("longNoteMention")->click();
    EXPECT_EQ(plain(), "# @\n");
}

TEST_F(PageTest, TheToolbarsEmojiButtonOpensThePanelAndTheEmojiGoesInAtTheCaret) {
    show();
    type("ab");
    controller->quill().updateSelection(editor::TextSelection::collapsed(1));
    editor::ToolbarButton* button = page->formatBar()->barButton(editor::ToolbarButtonType::emoji);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The panel may not exist until the button is pressed, so the wait below fetches it anew at
    // each try and asks for both its existence and its visibility.
    controls::EmojiStackWidget* panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (panel = page->emojiButton()->panel()) != nullptr && panel->isVisible(); }, 15000));
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
    EXPECT_EQ(plain(), QString("a") + QString::fromUcs4(U"\U0001F601", 1) + "b\n");
    // The emoji lies outside the basic plane and takes two UTF-16 units, so the caret moves from 1
    // to 3, not to 2.
    EXPECT_EQ(controller->quill().selection().extentOffset, 3);
}

TEST_F(PageTest, CtrlVTwiceWithin300MsAsksTheMainWindowOnce) {
    show();
    // Clears whatever an earlier test or program left, so the paste does not depend on it.
    QApplication::clipboard()->clear();
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    // The page and controller run on the fake clock, which is not advanced between the presses.
    // The second therefore falls within the hold however slowly the test runs.
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitHandled(method::kClipboardImage));
    // The hold ends 300 ms later: a third press asks again.
    clock.advance(LongNoteController::kClipboardHoldMs);
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    // Calls keep their order on the channel: a call of the second press would have been handled
    // before the third's.
    ASSERT_TRUE(waitHandled(method::kClipboardImage, 2));
    EXPECT_EQ(handled.count(method::kClipboardImage), 2);
}

TEST_F(PageTest, SendingOnlySpacesAndBreaksSaysSoAndSendsNothing) {
    show();
    // Spaces, a break and another space, so the note is not empty as text but holds nothing to
    // send.
    type("   ");
    QTest::keyClick(page->editor(), Qt::Key_Return);
    type(" ");
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(toastSaid(LongNoteController::kEmpty));
    // The refused send must also leave the page open, so the user can go on writing.
    EXPECT_TRUE(page->isVisible());
    // Calls keep their order on the channel: once a later one is handled, a save sent by the
    // press would have been handled before it.
    QApplication::clipboard()->clear();
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitHandled(method::kClipboardImage));
    EXPECT_FALSE(handled.contains(method::kSaveNote)) << handled.join(",").toStdString();
    EXPECT_FALSE(handled.contains(method::kInsertDraft)) << handled.join(",").toStdString();
}

TEST_F(PageTest, ThePageIsWhiteAroundItsParts) {
    show();
    // Paints the page into an image, so the colours come from what is really drawn. The positions
    // count from the page's top left corner.
    const QImage drawn = page->grab().toImage();
    // The header's corner and the margin beside the editor.
    EXPECT_EQ(drawn.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(drawn.pixelColor(3, page->height() - 40), QColor(Qt::white));
}

TEST_F(PageTest, ResizesReportOneSizeAfterTheLastAndClosingResendsIt) {
    show();
    // Showing the page gives it a first size and so a first report. Each try advances the fake
    // clock by a full delay until that report is out; it is then cleared so the counts below start
    // at zero.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(LongNotePage::kSizeDelayMs), !sizes.isEmpty()), 15000);
    sizes.clear();
    // A drag: many sizes in a row, one report with the last, 500 ms after it.
    for (int w = 900; w <= 1000; w += 10) {
        window->resize(w, 700);
        // Delivers the resize to the page before the clock moves; otherwise the time would pass
        // before the page knew of the new size.
        QCoreApplication::processEvents();
        // A fifth of the delay, 100 ms of 500, passes after each of the eleven sizes. In all that
        // is 1100 ms, more than two delays, so silence here shows that every new size starts the
        // wait again.
        clock.advance(LongNotePage::kSizeDelayMs / 5);
    }
    EXPECT_TRUE(sizes.isEmpty());
    // 100 ms have already passed since the last size. Another 500 - 100 - 1 = 399 makes 499, one
    // short of the delay, and the single step below completes it.
    clock.advance(LongNotePage::kSizeDelayMs - LongNotePage::kSizeDelayMs / 5 - 1);
    EXPECT_TRUE(sizes.isEmpty());
    clock.advance(1);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first(), QSizeF(1000, 700));
    // Two further delays without a resize: the report comes once and does not repeat.
    clock.advance(LongNotePage::kSizeDelayMs * 2);
    EXPECT_EQ(sizes.size(), 1);
    // The same size again reports nothing.
    window->resize(1000, 700);
    clock.advance(LongNotePage::kSizeDelayMs * 2);
    EXPECT_EQ(sizes.size(), 1);

    type("last words");
    // Closing reports the size even though it has not changed, pauses the uploads once and hands
    // the text over as a draft.
    page->onCloseEvent();
    EXPECT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes.last(), QSizeF(1000, 700));
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(page->isClosed());
    // The draft travels over the channel and is written by the manager, so the row can be read
    // only after the call has been handled.
    ASSERT_TRUE(waitHandled(method::kInsertDraft));
    EXPECT_EQ(drafts->getByNoteId("u7")->content, text("last words"));
}

// A size changed just before the window closes is not lost: the close sends it.
TEST_F(PageTest, ClosingRightAfterAResizeSendsTheNewSize) {
    show();
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(LongNotePage::kSizeDelayMs), !sizes.isEmpty()), 15000);
    window->resize(1100, 650);
    // The page learns of the new size, but the clock stands still, so its report is still waiting
    // when the close comes.
    QCoreApplication::processEvents();
    const qsizetype before = sizes.size();
    page->onCloseEvent();
    // One report more, not two: the close sends the new size itself, and the check after the
    // further delays shows that the waiting one does not follow.
    ASSERT_EQ(sizes.size(), before + 1);
    EXPECT_EQ(sizes.last(), QSizeF(1100, 650));
    clock.advance(LongNotePage::kSizeDelayMs * 2);
    EXPECT_EQ(sizes.size(), before + 1) << "the pending report went with the close";
}

TEST_F(PageTest, AnInsertedPictureIsShownByTheMediaViewsAndDictationEndsBeforeTheSend) {
    show();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = home->filePath("picked.png");
    ASSERT_TRUE(picture.save(path));
    // Goes in at the point where the file dialog has answered: JSON text with the chosen paths in
    // a "result" list. No dialog is opened.
    controller->afterImagePicked(long_note::jsonText(QJsonObject{{"result", QJsonArray{path}}}));
    // The picture is the first entry of the delta, so it sits at offset 0, where its view is
    // looked up below.
    const QJsonObject embed = controller->document().delta().toJson().first()["insert"].toObject();
    ASSERT_TRUE(embed.contains("styled-image"));
    // The picture's view with its upload overlay, not the unknown-embed box; it draws the picture.
    editor::EmbedPresenter* view = page->editor()->embeds()->presenterAt(page->editor()->document(), 0);
    ASSERT_NE(editor::mediaOverlayOf(view), nullptr);
    // The picture may be loaded after the view is built, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!editor::pictureOf(view).isNull(), 15000);

    // The microphone lies over the editor area, 32 from the right and 30 from the bottom;
    // sending ends the dictation first, its words in.
    notes::DictationButton* mic = page->dictationButton();
    ASSERT_NE(mic, nullptr);
    EXPECT_TRUE(mic->isVisible());
    // QRect::right() is x + width - 1, the last column inside, so 1 is added to get the edge
    // itself. bottom() works the same way.
    EXPECT_EQ(mic->geometry().right() + 1, page->width() - 32);
    EXPECT_EQ(mic->geometry().bottom() + 1, page->height() - 30);
    // The picture takes up offset 0, so with the caret at 2 the spoken words go in behind it.
    controller->quill().updateSelection(editor::TextSelection::collapsed(2));
    mic->click();
    ASSERT_TRUE(mic->binding()->isActive());
    // click() runs its handlers before it returns, so the dictation's end and its words can be
    // checked at once, without a wait.
    page->sendButton()->click();
    EXPECT_FALSE(mic->binding()->isActive());
    EXPECT_TRUE(plain().contains("说完"));
}

}  // namespace
