// The composer bar driven by key, mouse and clipboard events on the real view.
#include <qcoro/qcorotimer.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "composer_fixture.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/tooltips.h"
#include "editor/rich_document.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"
#include "notes/composer/ui/content_bottom.h"
#include "support/screenshot_checks.h"
#include "support/test_support.h"
#include "support/widgets/drop_menus.h"

using namespace vorlen;
using namespace vorlen::test;
using SendKey = editor::KeyboardSetType;
using notes::ContentBottom;

namespace {

// Drives the real composer bar with simulated keys, clicks, drags, drops and pastes, and checks
// what ends up in the document, the store, the created notes and the requests the service
// accepted. Tests go through open(), which builds a window around a view of the current composer,
// so a test that needs another composer, tags or stored height sets it up before that call. The
// view reads changing surroundings, such as the tags and the page shown, through callbacks into
// the fixture. A few checks at the end of the suite need no window, such as the emoji table.
TagList tag(const QString& name) {
    TagList t;
    t.name = name;
    return t;
}

}  // namespace

// Owns the window and the bar for one test. The composer belongs to the base fixture, and the view
// works on it through a plain pointer.
class ComposerViewTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    // The view goes first: it is a child of the window, which would otherwise delete it as well,
    // and it points to the composer that the base class takes down last.
    void TearDown() override {
        view.reset();
        window.reset();
        ComposerTest::TearDown();
    }
    // Opens the bar with the given send key; the line key keeps the fixture's value. The default
    // screen height of 900 gives a least input height of 240, a number several tests count from.
    ContentBottom& open(SendKey key = SendKey::Enter, std::optional<int> screen = 900) {
        sendKey.setValue(key);
        notes::ContentBottomViewDeps deps;
        deps.store = kv.get();
        deps.sendKey = &sendKey;
        deps.lineKey = &lineKey;
        // The height is captured by value because the parameter is gone when the view asks later.
        // The callbacks that capture this read the members afresh, so a test can change mainPage
        // after opening.
        deps.screenHeight = [screen] { return screen; };
        deps.userTags = [this] { return tags; };
        deps.userId = [] { return QStringLiteral("u7"); };
        deps.mainPageIndex = [this] { return mainPage; };
        window = std::make_unique<QWidget>();
        window->resize(800, 700);
        view =
            std::make_unique<ContentBottom>(composer.get(), deps, notes::ContentBottomArgs{}, window.get());
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height above, which keeps the bar at the bottom of the
        // window as it grows and shrinks.
        column->addStretch(1);
        column->addWidget(view.get());
        window->show();
        window->activateWindow();
        view->editorView()->setFocus();
        // Lets the show, activation and focus events arrive before a test types its first key.
        QCoreApplication::processEvents();
        return *view;
    }
    editor::MyQuillEditor* input() const { return view->editorView(); }
    // The text ends with the document's closing line break, so an empty input reads as "\n" and
    // not as an empty string.
    QString text() const { return composer->document().plainText(); }
    // Sends one key event per character, so pop-ups open and filter step by step as they would for
    // a person typing.
    void type(const QString& s) { QTest::keyClicks(input(), s); }

    ObservableValue<SendKey> sendKey{SendKey::Enter};
    ObservableValue<SendKey> lineKey{SendKey::EnterAndShift};
    QList<TagList> tags;
    int mainPage = 0;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ContentBottom> view;
};

// One row of the Enter table: the setting, the keys held with Enter and the expected result.
// withTagPopup also picks the typed text, since the pop-up opens on a "#" with matching letters.
struct EnterCase {
    const char* name;
    SendKey sendKey;
    Qt::KeyboardModifiers modifiers;
    bool withTagPopup;
    bool sends;
    QString after;  // the input afterwards
};

class ComposerEnterTable : public ComposerViewTest, public ::testing::WithParamInterface<EnterCase> {};

// Types, presses Enter with the row's modifiers and compares. The pop-up's state is asserted
// before the key press, as a row would otherwise test a different road from the one it names.
TEST_P(ComposerEnterTable, EnterSendsBreaksTheLineOrTakesTheTag) {
    const EnterCase& c = GetParam();
    tags = {tag("Work"), tag("world")};
    open(c.sendKey);
    type(c.withTagPopup ? "hi #wo" : "hi");
    ASSERT_EQ(view->tagPopup()->isVisible(), c.withTagPopup);
    QTest::keyClick(input(), Qt::Key_Return, c.modifiers);
    // The count is read directly after the key event, so the note has to be created within it,
    // without waiting for the service.
    EXPECT_EQ(created.size(), c.sends ? 1 : 0);
    EXPECT_EQ(text(), c.after);
    if (!c.sends) {
        EXPECT_FALSE(view->tagPopup()->isVisible());
    }
}

// With Enter as the send key, a plain press sends and Shift or Ctrl breaks the line; with Shift +
// Enter it is the reverse, and Ctrl sends as well. A break in "hi" gives "hi \n\n": a blank, the
// new break, then the closing one. With the pop-up open, "#wo" is replaced by "#Work" and a blank
// under both settings.
const EnterCase kEnterCases[] = {
    {"enter_sends", SendKey::Enter, Qt::NoModifier, false, true, "\n"},
    {"enter_shift_breaks_with_a_space", SendKey::Enter, Qt::ShiftModifier, false, false, "hi \n\n"},
    {"enter_ctrl_breaks", SendKey::Enter, Qt::ControlModifier, false, false, "hi \n\n"},
    // The open pop-up takes Enter: its highlighted entry (the first) goes in, nothing is sent.
    {"enter_with_popup_takes_the_tag", SendKey::Enter, Qt::NoModifier, true, false, "hi #Work \n"},
    {"shift_key_enter_breaks", SendKey::EnterAndShift, Qt::NoModifier, false, false, "hi \n\n"},
    {"shift_key_shift_sends", SendKey::EnterAndShift, Qt::ShiftModifier, false, true, "\n"},
    {"shift_key_ctrl_sends", SendKey::EnterAndShift, Qt::ControlModifier, false, true, "\n"},
    {"shift_key_popup_takes_the_first_tag", SendKey::EnterAndShift, Qt::NoModifier, true, false,
     "hi #Work \n"},
};

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ComposerEnterTable, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComposerViewTest, TheSentNoteCarriesWhatWasTyped) {
    open();
    type("first note");
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitPosted(1));
    EXPECT_TRUE(served().accepted.first().body.contains("first note"));
    EXPECT_EQ(text(), "\n");
    // Sending empties the input, and the cached draft goes with it; otherwise the sent text would
    // come back at the next start.
    EXPECT_FALSE(AppStorageUtil::store().contains(notes::ContentBottomController::kHomeCacheKey));
}

TEST_F(ComposerViewTest, ClickingSendSendsTheInput) {
    open();
    type("by the button");
    QTest::mouseClick(view->sendButton(), Qt::LeftButton, {}, QPoint(10, view->sendButton()->height() / 2));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(text(), "\n");
}

TEST_F(ComposerViewTest, TypingAHashWithoutTagsLeavesItAsText) {
    open();
    type("#");
    EXPECT_FALSE(view->tagPopup()->isVisible());
    EXPECT_EQ(text(), "#\n");
}

TEST_F(ComposerViewTest, TheTagPopupFiltersWithoutCaseAndASpaceEndsIt) {
    // "wo" matches "Work" and "world" in the order the tags were given, whatever their case, while
    // "home" drops out.
    tags = {tag("Work"), tag("world"), tag("home")};
    open();
    type("#wo");
    ASSERT_TRUE(view->tagPopup()->isVisible());
    QStringList shown;
    for (const TagList& t : composer->activeTagList()) {
        shown << t.name.value_or(QString());
    }
    EXPECT_EQ(shown, (QStringList{"Work", "world"}));
    type(" ");
    EXPECT_FALSE(view->tagPopup()->isVisible());
}

TEST_F(ComposerViewTest, HeightsFollowTheWindowAndTheStoredValue) {
    struct Case {
        std::optional<int> screen;
        QJsonValue stored;
        double height;
    };
    // The least height grows with the screen: 180 at 700, 210 at 800, and 240 at 900, at 1000 or
    // when the screen is unknown. A stored value is raised to that minimum (150 becomes 180) and
    // cut at 400 (500 and 1000 become 400). A missing value or one that is not a number, such as
    // "tall", gives the minimum.
    const Case cases[] = {{700, QJsonValue(), 180},
                          {700, 150, 180},
                          {900, 500, 400},
                          {1000, 100, 240},
                          {800, QJsonValue(), 210},
                          {900, QJsonValue(), 240},
                          {std::nullopt, QJsonValue(), 240},
                          {700, 1000, 400},
                          {900, "tall", 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.value_or(-1));
        EXPECT_EQ(ContentBottom::readContainerHeight(c.stored, ContentBottom::effectiveMinHeight(c.screen)),
                  c.height);
    }
    // Stored before opening, because the bar takes its height from the store when it is built. The
    // 500 comes out as 400, as in the table.
    AppStorageUtil::store().put(ContentBottom::kHeightKey, 500);
    EXPECT_EQ(open(SendKey::Enter, 700).inputHeight(), 400);
}

TEST_F(ComposerViewTest, DraggingTheStripWithThePrimaryButtonChangesAndStoresTheHeight) {
    open();
    const QPoint start = view->dragStrip()->rect().center();
    QTest::mousePress(view->dragStrip(), Qt::LeftButton, {}, start);
    // A move names no button as its cause but lists the left one as held, which is how the strip
    // can tell a drag from a passing pointer. Going up 60 px from the opening height of 240 gives
    // 300.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, 60)),
                     view->dragStrip()->mapToGlobal(QPointF(start - QPoint(0, 60))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->dragStrip(), &move);
    QTest::mouseRelease(view->dragStrip(), Qt::LeftButton, {}, start - QPoint(0, 60));
    EXPECT_EQ(view->inputHeight(), 300);
    EXPECT_EQ(AppStorageUtil::store().get(ContentBottom::kHeightKey).toDouble(), 300);
}

TEST_F(ComposerViewTest, ACalendarDayMakesTheBarCompactUntilTheInputIsFocused) {
    AppStorageUtil::store().put(ContentBottom::kHeightKey, 300);
    open();
    // open() leaves the input focused, and focus is what ends the compact state further down, so
    // it is taken away first.
    input()->clearFocus();
    view->setCalendarDaySelected(true);
    EXPECT_TRUE(view->isCompact());
    EXPECT_EQ(view->inputHeight(), 100);
    EXPECT_FALSE(view->headerToolbar()->isVisible());
    // Leaving the day brings back the stored 300, so the compact 100 was not written over it.
    view->setCalendarDaySelected(false);
    EXPECT_EQ(view->inputHeight(), 300);
    EXPECT_TRUE(view->headerToolbar()->isVisible());

    view->setCalendarDaySelected(true);
    input()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->isCompact());
    // Ending the compact state by focus goes to the least height for this screen, 240, and not
    // back to the stored 300.
    EXPECT_EQ(view->inputHeight(), 240);
}

TEST_F(ComposerViewTest, ChoosingShiftEnterStoresBothKeysAndTheHint) {
    open();
    EXPECT_EQ(view->sendHint(), "Enter");
    QTest::mouseClick(view->sendKeyArrow(), Qt::LeftButton);
    controls::PopupMenuOverlay* menu = test::shownDropMenu();
    ASSERT_NE(menu, nullptr) << "the shared pop-up menu over the arrow";
    const test::DropMenuRead read = test::readDropMenu(menu);
    EXPECT_EQ(read.values, (QStringList{"enter", "enterAndShift"}));
    EXPECT_EQ(read.texts, (QStringList{"按 Enter 键发送", "按 Shift + Enter 键发送"}));
    // The three entries are a title and two choices. The title cannot be pressed, so the list of
    // pressable entries starts at Enter.
    ASSERT_EQ(menu->entries().size(), 3) << "the title first";
    EXPECT_NE(read.pressable[0]->findChild<QLabel*>("sendKeyCheck"), nullptr) << "Enter is checked";
    EXPECT_EQ(read.pressable[1]->findChild<QLabel*>("sendKeyCheck"), nullptr);
    EXPECT_TRUE(test::pressDropMenuEntry(menu, "enterAndShift"));
    EXPECT_TRUE(test::waitUntil([] { return test::shownDropMenu() == nullptr; }));
    // The two settings change places: choosing Shift + Enter for sending hands plain Enter to the
    // line break. Both are stored, and the observable values follow without opening the bar again.
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardSendDataType").toString(), "enterAndShift");
    EXPECT_EQ(AppStorageUtil::store().get("keyBoardLineType").toString(), "enter");
    EXPECT_EQ(view->sendHint(), "Shift + Enter");
    EXPECT_EQ(view->sendTip()->message(), "Shift + Enter") << "the button's hover bubble follows";
    EXPECT_EQ(lineKey.value(), SendKey::Enter);
}

TEST_F(ComposerViewTest, PastingPastTheLimitSendsATxtNoteInsteadOfPasting) {
    open();
    type("abcde");
    // The pasted 6000 characters would fit by themselves; it is the 5 already typed that bring the
    // total to 6005. The note is then created asynchronously, hence the wait.
    QGuiApplication::clipboard()->setText(QString(6000, 'p'));
    QTest::keyClick(input(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !created.isEmpty(); }, 15000));
    EXPECT_EQ(noteRow(lastCreated()).value("type").toString(), "5") << "a file note";
    EXPECT_EQ(text(), "\n") << "the input is emptied";
}

TEST_F(ComposerViewTest, TheTagAndQuoteButtonsInsertABlankAndTheTrigger) {
    open();
    type("ab");
    view->findChild<QToolButton*>("tagButton")->click();
    EXPECT_EQ(text(), "ab #\n");
    // A selection from 0 to 2 is a range, not a caret, and the quote button must not overwrite it.
    // The text stays as the tag button left it.
    composer->editorController()->updateSelection(editor::TextSelection{0, 2});
    view->findChild<QToolButton*>("quoteButton")->click();
    EXPECT_EQ(text(), "ab #\n") << "a range selected inserts nothing";
    EXPECT_TRUE(input()->hasFocus());
}

TEST_F(ComposerViewTest, AnEmojiTappedInThePanelGoesInAtTheCaret) {
    open();
    type("ab");
    // With the caret between "a" and "b", the emoji must land there and not at the end.
    composer->editorController()->updateSelection(editor::TextSelection::collapsed(1));
    view->findChild<QToolButton*>("emojiButton")->click();
    controls::EmojiStackWidget* panel = view->emojiPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
    EXPECT_EQ(text(), QString("a") + QString::fromUcs4(U"\U0001F601", 1) + "b\n");
    // Offsets count UTF-16 units. This emoji lies outside the basic plane and takes two of them,
    // so the caret moves from 1 to 3.
    EXPECT_EQ(composer->editorController()->selection().extentOffset, 3);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ComposerViewTest, PickedMediaShowInTheStripAndRemoveByTheirMark) {
    open();
    ASSERT_TRUE(
        runTask(composer->mediaController().addMediaFiles({picked("a.png"), picked("b.png")})).success);
    EXPECT_TRUE(view->mediaStrip()->isVisible());
    view->findChild<QToolButton*>("removeThumb0")->click();
    ASSERT_EQ(composer->mediaController().paths().size(), 1);
    EXPECT_TRUE(composer->mediaController().paths().first().endsWith("b.png"));
    // Marks are numbered by position, so after the first removal b.png has moved up to 0 and the
    // same name finds its mark. With nothing left the strip hides.
    view->findChild<QToolButton*>("removeThumb0")->click();
    EXPECT_FALSE(view->mediaStrip()->isVisible());
}

TEST_F(ComposerViewTest, AVaultSendWithoutTheKeyKeepsTheInput) {
    notes::ContentBottomOptions options;
    options.isSafetyBox = true;
    // Replaced before open(), since the view keeps the composer it was built with. SetUp() tracked
    // the previous one, so the new one is tracked again.
    composer = makeComposer(options);
    track(*composer);
    open();
    type("kept");
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(text(), "kept\n");
    EXPECT_EQ(countRows("SELECT id FROM TABLE_NOTE_LIST"), 0);
}

TEST_F(ComposerViewTest, AtOpensTheNotePopupAndEnterQuotesTheNote) {
    // The note is written straight into the table. Its userId matches the one open() gives the
    // view, and its searchStr holds the "mee" typed below.
    ASSERT_TRUE(
        db::DBManager::instance()
            .insertNote("TABLE_NOTE_LIST", db::RowMap{{"id", "m1"},
                                                      {"unique_id", "m1"},
                                                      {"userId", "u7"},
                                                      {"type", "1"},
                                                      {"status", 1},
                                                      {"content", R"([{"insert":"meeting notes\n"}])"},
                                                      {"searchStr", "meeting notes"},
                                                      {"create_time", "1700000000"},
                                                      {"update_time", 1700000000}})
            .ok());
    open();
    type("see @mee");
    ASSERT_TRUE(waitUntil([&] { return view->notePopup()->isShown(); }, 15000));
    ASSERT_EQ(view->notePopup()->notes().size(), 1);
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_TRUE(created.isEmpty()) << "Enter picks the note, it does not send";
    EXPECT_FALSE(view->notePopup()->isShown());
    // The quote is looked for in the delta, because the id is carried by the inserted item rather
    // than by visible text.
    EXPECT_TRUE(QJsonDocument(composer->document().delta().toJson()).toJson().contains("m1"));
    view->sendData();
    ASSERT_TRUE(waitPosted(1));
    const QJsonArray quotes = served().accepted.first().json.value("quotes").toArray();
    ASSERT_EQ(quotes.size(), 1);
    EXPECT_EQ(quotes.first().toObject().value("quote_unique_id").toString(), "m1");
}

TEST_F(ComposerViewTest, DroppedFilesArePickedOrBecomeNotes) {
    open();
    // Builds a drop of local files and hands it to the bar. The event does not own the mime data,
    // so the handler has to read the URLs before event() returns; they are deleted right after.
    auto drop = [&](const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths) {
            urls << QUrl::fromLocalFile(p);
        }
        mime->setUrls(urls);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        // Without a drag under way the application drops the event; the bar's handler takes it.
        static_cast<QObject*>(view.get())->event(&event);
        delete mime;
    };
    drop({picked("d1.png"), picked("d2.jpg")});
    ASSERT_TRUE(waitUntil([&] { return composer->mediaController().paths().size() == 2; }, 15000));
    EXPECT_TRUE(created.isEmpty()) << "pictures are picked, not sent";
    EXPECT_EQ(text(), "\n") << "nothing goes into the text";

    // One file that is not a picture changes the treatment of the whole drop: the picture beside
    // it is not picked but becomes a note as well, which makes two.
    drop({picked("report.pdf"), picked("d3.png")});
    EXPECT_TRUE(waitUntil([&] { return created.size() == 2; }, 15000))
        << "mixed files become notes of their own";

    toasts.calls.clear();
    QDir().mkpath(home->filePath("picked/folder"));
    drop({home->filePath("picked/folder")});
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains("不支持上传文件夹"));

    // The view asks for the page through its callback, so this takes effect on the open bar.
    // Settling before the count gives an unwanted note time to show up.
    mainPage = 1;
    drop({picked("late.pdf")});
    ASSERT_TRUE(settleWithService(*service));
    EXPECT_EQ(created.size(), 2) << "the notes bar takes no drops while another page is shown";
}

TEST(EmojiTable, HoldsTheComposerEmojisInOrder) {
    const auto& all = notes::composerEmojis();
    ASSERT_EQ(all.size(), 131);
    EXPECT_EQ(all.first().name, "GRINNING FACE WITH SMILING EYES");
    EXPECT_EQ(all.first().unicode, 128513u);
    EXPECT_EQ(all[1].name, "FACE WITH TEARS OF JOY");
    EXPECT_EQ(all.last().name, "SQUARED NEW");
    // Eleven entries are the fewest that need a second row at ten a row. QRect's bottom() is the
    // last pixel inside the cell, so the next cell starts one pixel plus the gap further down.
    controls::EmojiStackWidget eleven(notes::panelEmojis(all.mid(0, 11)), {}, {}, [](PointActionType) {});
    EXPECT_EQ(eleven.rowCount(), 2);
    EXPECT_EQ(eleven.cellRect(10).top(),
              eleven.cellRect(0).bottom() + 1 + controls::EmojiStackWidget::kRowGap)
        << "ten a row, the eleventh under the first";
}

// The bar empty, with the tag pop-up over it and with two pictures: each picture shows its parts
// drawn (the toolbar, the send button, the pop-up's tags, the pictures); saved for
// review to $VORLEN_SCREENSHOT_DIR when set.
TEST_F(ComposerViewTest, ScreenshotsOfTheBarEmptyWithTheTagPopupAndWithMedia) {
    tags = {tag("Work"), tag("world"), tag("读书")};
    open();
    window->resize(800, 700);
    // Takes one picture and checks that each given part has something drawn in it. An ASSERT in a
    // lambda leaves just the lambda, so a failed picture does not stop the later ones.
    auto shoot = [&](const QList<QWidget*>& parts, const QString& name) {
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QStringList undrawn = test::shots::undrawnParts(shot, window.get(), parts);
        EXPECT_TRUE(undrawn.isEmpty())
            << name.toStdString() << ": nothing drawn in " << undrawn.join(", ").toStdString();
        ASSERT_TRUE(test::shots::saveForReview(shot, name)) << name.toStdString();
    };
    shoot({view->headerToolbar(), view->sendButton()}, "composer_empty.png");
    type("#");
    ASSERT_TRUE(view->tagPopup()->isVisible());
    shoot({view->tagPopup()}, "composer_tag_popup.png");
    // The blank ends the tag, which closes the pop-up so that it does not cover the next picture.
    type(" ");
    ASSERT_TRUE(
        runTask(composer->mediaController().addMediaFiles({picked("a.png"), picked("b.png")})).success);
    shoot({view->mediaStrip()}, "composer_with_media.png");
    EXPECT_TRUE(view->mediaStrip()->isVisible());
}

namespace {

// A converter that runs until the test lets it finish (the outside world's slow disk).
class SteppedEncoder final : public notes::PcmMp3Encoder {
public:
    // Reports half progress before its first suspension, then polls for the cancel. Sleeping
    // through co_await keeps the event loop running, so the click on the cancel button can be
    // handled; there is no other way out of the loop.
    QCoro::Task<Outcome> encodeFile(QString, std::function<bool()> cancelled,
                                    std::function<void(double)> progress) override {
        progress(0.5);
        while (!cancelled()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        co_return Outcome{Status::cancelled, {}};
    }
};

}  // namespace

TEST_F(ComposerViewTest, TheConversionCardShowsProgressAndItsCancelStopsIt) {
    SteppedEncoder stepped;
    // Set before makeComposer(), so that the composer built next gets this encoder, and open()
    // then shows that composer.
    pcmEncoder = &stepped;
    composer = makeComposer();
    track(*composer);
    open();
    // The task starts running at the call and comes back at the encoder's first sleep. By then the
    // card is up and the reported 0.5 stands as 500 on the bar.
    auto running = composer->handleFileSelect(picked("rec.pcm", 3200));
    ASSERT_NE(view->encodingCard(), nullptr);
    EXPECT_TRUE(view->encodingCard()->isVisible());
    EXPECT_EQ(view->encodingCard()->findChild<QProgressBar*>()->value(), 500);
    QTest::mouseClick(view->encodingCard()->findChild<QToolButton*>("pcmEncodeCancel"), Qt::LeftButton);
    // Waits for the task to end after the cancel; the card must be hidden by then, and no note may
    // have been made.
    runTask(std::move(running));
    EXPECT_FALSE(view->encodingCard()->isVisible());
    EXPECT_TRUE(created.isEmpty());
}
