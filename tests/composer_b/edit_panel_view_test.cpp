// The inline edit panel as the user meets it: typed keys make the edit, "保存" sends it, an
// unchanged panel only closes, an append record's panel has no "取消".
#include <QDir>
#include <QMouseEvent>
#include <QToolButton>

#include "composer/composer_fixture.h"
#include "editor/rich_document.h"
#include "editor/ui/my_quill_editor.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/note_draft_store.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::EditContent;
using notes::EditContentController;

// Each test creates an uploaded note with makeNote and then drives a panel over it with real key
// and mouse events. The results are read from the requests the test service accepted, the stored
// row, the draft store and the `cancelled` counter.
class EditPanelViewTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    // Panel before controller, controller before page: each is released while the object it points
    // to still exists.
    void TearDown() override {
        panel.reset();
        edit.reset();
        ComposerTest::TearDown();
    }
    // Gives back the listed copy of the note, whose unique_id the draft and row checks rely on. If
    // the note is not listed, the result is a default ContentBean without a note's data.
    ContentBean makeNote(const QString& text, const QStringList& images = {}) {
        if (!images.isEmpty()) {
            EXPECT_TRUE(runTask(composer->mediaController().addMediaFiles(images)).success);
        }
        send(*composer, text);
        EXPECT_TRUE(waitPosted(1));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        // From here on the service's record is empty, so a test can take an empty list as proof
        // that the panel sent nothing.
        served().accepted.clear();
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        return {};
    }
    // Builds the controller first, since the panel takes a pointer to it. Its ASSERT leaves this
    // function alone, so the calling test goes on even when the window was not exposed.
    void open(const ContentBean& note, bool isAppend = false) {
        notes::EditContentDeps deps;
        deps.mainVM = page.get();
        deps.online = [this] { return isOnline; };
        edit = std::make_unique<EditContentController>(deps);
        edit->initData(note);
        notes::EditContentArgs args;
        args.isAppend = isAppend;
        args.onCancel = [this] { ++cancelled; };
        panel = std::make_unique<EditContent>(edit.get(), args);
        panel->resize(640, 360);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        panel->editorView()->setFocus();
    }
    std::unique_ptr<EditContentController> edit;
    std::unique_ptr<EditContent> panel;
    // Counts the calls of onCancel, which the panel makes for a cancel and also for a save with
    // nothing to send.
    int cancelled = 0;
};

TEST_F(EditPanelViewTest, TypedKeysMakeTheEditAndSaveSendsIt) {
    const ContentBean note = makeNote("typed");
    open(note);
    EXPECT_FALSE(panel->saveButton()->property("holdsChanges").toBool());
    // Ctrl+End puts the cursor behind the existing text, so that the typed keys join it as "typed
    // more".
    QTest::keyClick(panel->editorView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(panel->editorView(), " more");
    QTest::keyClick(panel->editorView(), Qt::Key_Return);
    QTest::keyClicks(panel->editorView(), "line");
    EXPECT_TRUE(panel->saveButton()->property("holdsChanges").toBool()) << "the button turns green";
    EXPECT_TRUE(served().accepted.isEmpty()) << "Enter is a line break, not a save";
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitPosted(1));
    // Searched as raw text, so the check does not depend on how the body nests the document.
    // "line" is looked up separately because the Return key put it on a new line.
    const QString sent = QString::fromUtf8(served().accepted.first().body);
    EXPECT_TRUE(sent.contains("typed more")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("line"));
    // A save that has changes to send does not go through onCancel, unlike the save of an
    // untouched note.
    EXPECT_EQ(cancelled, 0);
}

TEST_F(EditPanelViewTest, SaveWithoutChangesOnlyCloses) {
    const ContentBean note = makeNote("untouched");
    open(note);
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    // Lets outstanding work with the service finish first. Without this wait, a request sent late
    // would slip past the check for an empty list.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
    EXPECT_FALSE(notes::NoteDraftStore::getByNoteId(note.unique_id.value_or(QString())));
}

TEST_F(EditPanelViewTest, CancelDeletesTheDraft) {
    const ContentBean note = makeNote("draft me");
    open(note);
    QTest::keyClicks(panel->editorView(), "x");
    // Called directly, so the test does not depend on when a draft would otherwise be written.
    edit->saveNoteDraft();
    // Proves that the draft was there, without which its absence after the cancel would say
    // nothing.
    ASSERT_TRUE(notes::NoteDraftStore::getByNoteId(note.unique_id.value_or(QString())));
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(notes::NoteDraftStore::getByNoteId(note.unique_id.value_or(QString())));
}

TEST_F(EditPanelViewTest, WhatThePanelShowsPerNote) {
    ContentBean text = makeNote("only text");
    open(text);
    EXPECT_FALSE(panel->mediaStrip()->isVisible());
    EXPECT_EQ(panel->findChild<QToolButton*>("editContentPicture"), nullptr);
    ASSERT_NE(panel->cancelButton(), nullptr);

    open(text, true);
    EXPECT_EQ(panel->cancelButton(), nullptr) << "an append record's panel has no cancel";

    // The remaining checks call static functions on an altered copy of the note and need no panel.
    // With the type held at "image", sourceType 2 hides the media part and 0 shows it, so the
    // source alone decides between the two.
    ContentBean parsed = text;
    parsed.type = "image";
    Media linked;
    linked.sourceType = 2;
    parsed.attachment = MediaList{linked};
    EXPECT_FALSE(EditContent::shouldShowEditContentResourceUi(parsed));
    parsed.attachment->first().sourceType = 0;
    EXPECT_TRUE(EditContent::shouldShowEditContentResourceUi(parsed));
    for (const char* type : {"voice", "audio", "textAndAudio"}) {
        parsed.type = type;
        EXPECT_FALSE(EditContent::isDrag(parsed)) << type;
    }
}

// The panel of a picture note with a pasted picture: its text, its pictures and its save and
// cancel buttons are drawn; saved for review to $VORLEN_SCREENSHOT_DIR when set.
TEST_F(EditPanelViewTest, ScreenshotOfThePanelWithMedia) {
    const ContentBean note = makeNote("a picture note", {picked("shot.png")});
    open(note);
    // Adds a second picture next to the uploaded one, so the strip holds both kinds when it is
    // drawn.
    ASSERT_TRUE(edit->copyImg(picked("pasted.png")));
    EXPECT_TRUE(panel->mediaStrip()->isVisible());
    // Runs pending layout and paint work, so that the grab below sees the pasted picture's tile.
    QCoreApplication::processEvents();
    const QImage shot = panel->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QStringList undrawn = test::shots::undrawnParts(
        shot, panel.get(), QList<QWidget*>{panel->mediaStrip(), panel->saveButton(), panel->cancelButton()});
    EXPECT_TRUE(undrawn.isEmpty()) << "nothing drawn in " << undrawn.join(", ").toStdString();
    // One short line in a tall input: little of it is ink, but some is.
    EXPECT_GT(test::shots::inkShare(shot, test::shots::areaOf(panel->editorView()->viewport(), panel.get())),
              0.002)
        << "the note's text";
    EXPECT_TRUE(test::shots::saveForReview(shot, "inline_edit_panel.png"));
}

namespace {

/// What lies behind a panel in a list: counts the presses that reach it.
class PressCounter final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    // QWidget's own handler would pass a double click on to mousePressEvent. Counting it here
    // makes the tally independent of that forwarding.
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
};

}  // namespace

// Qt offers a mouse event that a widget ignores to its parent. The panel is therefore made a child
// of the counter, and a single press leaking through would show up in the count.
TEST_F(EditPanelViewTest, TapsInsideThePanelNeverReachWhatIsBehindIt) {
    const ContentBean note = makeNote("tapped");
    notes::EditContentDeps deps;
    deps.mainVM = page.get();
    edit = std::make_unique<EditContentController>(deps);
    edit->initData(note);
    PressCounter behind;
    behind.resize(700, 400);
    auto* over = new EditContent(edit.get(), {}, &behind);
    // The panel spans x 10 to 649 and y 10 to 369 inside the 700 by 400 counter, so the tapped
    // spot has the counter right behind it.
    over->setGeometry(10, 10, 640, 360);
    behind.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
    // A spot of the panel's own frame, between its editor and its toolbar.
    const QPoint spot(over->width() / 2, over->editorView()->geometry().bottom() + 4);
    QTest::mouseClick(over, Qt::LeftButton, {}, spot);
    // A double click takes another path through Qt's handlers than a press, so the panel has to
    // stop both.
    QTest::mouseDClick(over, Qt::LeftButton, {}, spot);
    EXPECT_EQ(behind.presses, 0);
    // Deleting a child takes it off its parent's list, so `behind` does not delete it a second
    // time when it goes out of scope.
    delete over;
}

// The save is started and then everything on screen is destroyed, in the order panel, controller
// handed over, page. The answer must still reach the stored row.
TEST_F(EditPanelViewTest, ASaveInFlightSettlesAfterItsPanelAndPageAreGone) {
    const ContentBean note = makeNote("leaving");
    notes::ContentControllerDeps pageDeps;
    pageDeps.api = &DioManager::getInstance();
    pageDeps.folders = &folders;
    pageDeps.overlay = &overlay;
    pageDeps.online = [this] { return isOnline; };
    // A page of its own, so it can be destroyed in the middle of the test while the fixture's page
    // stays for the teardown.
    auto leaving = std::make_unique<notes::ContentController>(pageDeps);
    notes::EditContentDeps deps;
    deps.mainVM = leaving.get();
    deps.online = [this] { return isOnline; };
    edit = std::make_unique<EditContentController>(deps);
    edit->initData(note);
    panel = std::make_unique<EditContent>(edit.get(), notes::EditContentArgs{});
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    panel->editorView()->setFocus();
    QTest::keyClick(panel->editorView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(panel->editorView(), " now");
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    // Must hold before anything is released; with the save already finished, the rest would not
    // test a late answer.
    ASSERT_TRUE(edit->saveInFlight()) << "the request is on its way";
    // The list reloads and the page goes before the answer arrives.
    panel.reset();
    // Takes over the controller, which therefore survives this test's pointer. The moved-from
    // `edit` is null, so the reset in TearDown does nothing. The panel has to be gone by now, as
    // it points to the controller.
    EditContentController::releaseWhenSaved(std::move(edit));
    leaving.reset();
    ASSERT_TRUE(waitPosted(1));
    // Reads the stored row instead of a list, since the page that started the edit no longer
    // exists.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return noteRow(*note.unique_id).value("isUploadSuccess").toInt() ==
                   int(UploadStatusType::syncSuccess);
        },
        3000))
        << "the answer still settles the row";
}
