// The long-note edit dialog as the user meets it over the notes area: its panel against the right
// edge, every way out closing it and its open flag, a typed edit saved or kept as a draft, and
// pasted picture files joining the panel.
#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QMimeData>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include "composer/composer_fixture.h"
#include "editor/ui/my_quill_editor.h"
#include "notes/cards/long_note_dialog_state.h"
#include "notes/composer/inline_edit/note_draft_store.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/ui/edit_long_note_dialog.h"
#include "voice/ui/voice_container_widget.h"
#include "voice/voice_body_rules.h"

using namespace vorlen;
using notes::ui::EditLongNoteDialog;

namespace {

// Opens the long-note dialog over a plain widget that stands for the notes area, on a note that
// was first sent through the composer and uploaded. The open helper joins the page, the shared
// open state and a pane width of 700 into the dialog's dependencies. Tests leave the dialog in
// some way, call settle so that its deferred deletion really runs, and then look at the QPointer,
// the open state, the stored draft and the requests the service accepted. The note helper empties
// those requests, so what is counted afterwards comes from the dialog alone.
class LongNoteDialogTest : public test::ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
        area = std::make_unique<QWidget>();
        area->resize(1000, 700);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }
    void TearDown() override {
        // The area goes first, and any dialog still open on it with it, while the page and
        // composer of the base fixture still exist.
        area.reset();
        ComposerTest::TearDown();
    }
    ContentBean postedNote(const QString& text) {
        send(*composer, text);
        EXPECT_TRUE(waitPosted(1));
        // Waits until the row says uploaded (2), so that the dialog edits a finished note and no
        // late upload mixes with its requests.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        // Start again from zero: later checks wait for one post or expect none at all.
        served().accepted.clear();
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        // An empty note when the page does not list the new one; the test then fails on its own
        // checks.
        return {};
    }
    EditLongNoteDialog* open(const ContentBean& note,
                             std::function<QWidget*(const ContentBean&, QWidget*)> voicePlayer = {}) {
        notes::ui::EditLongNoteDialogDeps deps;
        deps.voicePlayer = std::move(voicePlayer);
        deps.edit.mainVM = page.get();
        // Reads the fixture's flag at each call, so a change made while the dialog is open counts.
        deps.edit.online = [this] { return isOnline; };
        deps.state = &state;
        deps.paneWidth = [] { return 700.0; };
        EditLongNoteDialog* d = EditLongNoteDialog::open(area.get(), note, deps);
        QCoreApplication::processEvents();  // what the opening queued
        return d;
    }
    /// Runs the deferred deletions the dialog asked for.
    static void settle() {
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions alone, so they are sent explicitly. Without this
        // line the QPointers would still point to a closed dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QWidget> area;
    // One state for all the dialogs of a test, so it shows whether each closing really took the
    // flag back.
    notes::cards::LongNoteDialogState state;
};

}  // namespace

TEST_F(LongNoteDialogTest, ThePanelStandsAgainstTheRightEdgeAsWideAsTheRightPane) {
    const ContentBean note = postedNote("长笔记");
    QPointer<EditLongNoteDialog> d = open(note);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->geometry(), area->rect()) << "over the whole notes area";
    const QRect frame = d->panelFrame();
    EXPECT_EQ(frame.width(), 700);
    // QRect::right() is left + width - 1, hence the - 1 here: a frame of 700 in an area of 1000
    // runs from 300 to 999.
    EXPECT_EQ(frame.right(), d->width() - 1);
    EXPECT_LE(frame.height(), int(area->window()->height() * EditLongNoteDialog::kMaxHeightShare));
    EXPECT_TRUE(frame.contains(d->panel()->geometry()));
    // Narrower than the 700 the pane asks for, so the panel's width must now come from the area.
    area->resize(600, 500);
    EXPECT_TRUE(test::waitUntil([&] { return d->geometry() == area->rect(); })) << "follows the notes area";
    EXPECT_EQ(d->panelFrame().width(), 600) << "never wider than the area";
}

// A voice note's dialog holds its play bar above the editor; a tap plays through the page with the
// note's length. Other notes get none.
TEST_F(LongNoteDialogTest, AVoiceNotesDialogHasItsPlayBarAboveTheEditorAndATapPlaysIt) {
    QList<qint64> played;
    const auto player = [&](const ContentBean& n, QWidget* parent) -> QWidget* {
        // The new bar is given the parent it was asked for, which then owns it. The length comes
        // from the note's own attachment, so the tap must report the same seconds.
        return new voice::ui::BuildVoicePlayWidget(
            n, [&](const ContentBean&, qint64 seconds) { played << seconds; }, voice_body::lengthOf(n),
            nullptr, {}, parent);
    };
    ContentBean note = postedNote("一段语音的转写");
    // The player is handed over for the text note too, so it is the note that decides whether a
    // bar appears.
    QPointer<EditLongNoteDialog> text = open(note, player);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->voicePlayer(), nullptr) << "a text note has no play bar";
    text->dismiss();
    settle();

    // Only this copy becomes a voice note; the stored row stays a text note.
    note.type = QStringLiteral("voice");
    Media m;
    m.id = QStringLiteral("vf1");
    m.duration = 10;
    note.attachment = MediaList{m};
    QPointer<EditLongNoteDialog> d = open(note, player);
    ASSERT_TRUE(d);
    auto* bar = qobject_cast<voice::ui::BuildVoicePlayWidget*>(d->voicePlayer());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), voice::ui::BuildVoicePlayWidget::kHeight);
    // 0.375 of 620 is 232.5, cut to whole pixels.
    EXPECT_EQ(bar->width(), 232) << "10 s: 0.375 of 620";
    EXPECT_LT(bar->geometry().bottom(), d->panel()->geometry().top()) << "above the editor";
    EXPECT_EQ(bar->timeText(), "00:10");
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, bar->height() / 2));
    EXPECT_EQ(played, QList<qint64>{10});
    d->dismiss();
    settle();
}

TEST_F(LongNoteDialogTest, EveryWayOutClosesTheDialogAndItsOpenFlag) {
    const ContentBean note = postedNote("长笔记");
    // A name for the failure messages and a function that performs the exit; a further way out
    // needs only another entry.
    const struct {
        const char* name;
        std::function<void(EditLongNoteDialog&)> leave;
    } ways[] = {
        {"取消", [](EditLongNoteDialog& d) { QTest::mouseClick(d.panel()->cancelButton(), Qt::LeftButton); }},
        {"close button", [](EditLongNoteDialog& d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }},
        {"press outside the panel",
         [](EditLongNoteDialog& d) {
             // The panel takes the right 700 of 1000 px, so x = 20 lies on the free strip beside
             // it. There is no release: the press alone has to close the dialog.
             QTest::mousePress(&d, Qt::LeftButton, {}, {20, 20});
         }},
        {"保存 unchanged",
         [](EditLongNoteDialog& d) { QTest::mouseClick(d.panel()->saveButton(), Qt::LeftButton); }},
    };
    // Taken once, before any dialog is open, so it must read the state at each call and not keep
    // the value from now.
    const std::function<bool()> composerReads = state.isOpenFunction();
    for (const auto& way : ways) {
        QPointer<EditLongNoteDialog> d = open(note);
        ASSERT_TRUE(d);
        EXPECT_TRUE(state.isOpen()) << way.name;
        EXPECT_TRUE(composerReads()) << way.name << ": the composers' Enter makes a line break";
        way.leave(*d);
        settle();
        // The QPointer is null only when the dialog has been deleted; one that was merely hidden
        // would fail here.
        EXPECT_FALSE(d) << way.name;
        EXPECT_FALSE(state.isOpen()) << way.name;
        EXPECT_FALSE(composerReads()) << way.name;
    }
    // Covers the unchanged save as well: it closes the dialog without sending a request.
    EXPECT_TRUE(served().accepted.isEmpty()) << "nothing was edited";
}

TEST_F(LongNoteDialogTest, ATypedEditIsSavedOrKeptAsTheNotesDraft) {
    const ContentBean note = postedNote("长笔记");
    QPointer<EditLongNoteDialog> d = open(note);
    QWidget* editor = d->panel()->editorView();
    editor->setFocus();
    // Moves the cursor to the end of the text, so that the typed words follow what is there.
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, " edited");
    QTest::mousePress(d.data(), Qt::LeftButton, {}, {20, 20});
    settle();
    ASSERT_FALSE(d);
    const auto draft = notes::NoteDraftStore::getByNoteId(note.unique_id.value_or(QString()));
    ASSERT_TRUE(draft) << "closing beside the panel keeps what was typed";
    // Searches the draft as JSON text, so the check does not depend on how the editor splits it
    // into operations.
    EXPECT_TRUE(QJsonDocument(draft->content).toJson().contains("edited"));
    EXPECT_TRUE(served().accepted.isEmpty());

    // Opened again the panel holds the draft; "保存" sends it and closes the dialog.
    d = open(note);
    ASSERT_TRUE(d);
    // Nothing is typed this time, so "edited" in the request can only have come from the draft.
    QTest::mouseClick(d->panel()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitPosted(1));
    EXPECT_TRUE(QString::fromUtf8(served().accepted.first().body).contains("edited"));
    // The save runs on after the click, so the dialog's end is waited for and not expected at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d; }, 3000)) << "gone once the save has run";
    EXPECT_FALSE(state.isOpen());
}

TEST_F(LongNoteDialogTest, PastingTwoPictureFilesAddsBothToThePanel) {
    const ContentBean note = postedNote("长笔记");
    QStringList files;
    for (const char* name : {"a.png", "b.JPG"}) {
        QImage img(40, 40, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString path = home->filePath(QString::fromLatin1(name));
        // Both files hold PNG data, including the one named .JPG; its capital suffix checks that
        // case does not matter when pictures are picked out.
        ASSERT_TRUE(img.save(path, "PNG"));
        files << path;
    }
    const QString text = home->filePath("notes.txt");
    writeFile(text, "plain");
    auto* data = new QMimeData;
    // The text file stands between the pictures, so leaving it out must not end the paste or
    // change their order. The clipboard takes ownership of the data object in the next step.
    data->setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(text), QUrl::fromLocalFile(files[1])});
    QApplication::clipboard()->setMimeData(data);
    QPointer<EditLongNoteDialog> d = open(note);
    // The note may bring media of its own, so the test compares with this count and not with a
    // fixed number.
    const int before = d->controller().liveMediaCount();
    QWidget* editor = d->panel()->editorView();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    QStringList added;
    for (const Media& m : d->controller().imagesPath()) {
        // Entries with action 1 are the newly added ones; other media of the note are left out of
        // the comparison.
        if (m.action == 1) {
            added << m.path.value_or(QString());
        }
    }
    EXPECT_EQ(d->controller().liveMediaCount(), before + 2);
    EXPECT_EQ(added, files) << "both pictures in order, the text file left out";
    d->dismiss();
    settle();
    // The clipboard is shared by the whole process, so the file list must not stay there for the
    // next test.
    QApplication::clipboard()->clear();
}

// The page that holds the paste registry can go before a dialog it opened (the dialog stands over
// the notes area, which it outlives on the way out): the dialog then leaves the registry alone.
TEST_F(LongNoteDialogTest, ADialogThatOutlivesThePagesPasteRegistryLeavesItAlone) {
    const ContentBean note = postedNote("长笔记");
    // Held by a unique_ptr, so that the test can destroy it while the dialog, which has only a
    // plain pointer, still stands.
    auto pastes = std::make_unique<notes::PastedPictureTargets>();
    notes::ui::EditLongNoteDialogDeps deps;
    deps.edit.mainVM = page.get();
    deps.edit.online = [this] { return isOnline; };
    deps.state = &state;
    deps.paneWidth = [] { return 700.0; };
    deps.pastes = pastes.get();
    QPointer<EditLongNoteDialog> d = EditLongNoteDialog::open(area.get(), note, deps);
    ASSERT_TRUE(d);
    // Must run while the registry is alive; otherwise the set-up itself would meet a registry that
    // is gone, and the test would not reach the case it is about.
    QCoreApplication::processEvents();  // the dialog's queued set-up
    pastes.reset();                     // the page's holder goes first
    // Deleted directly and not dismissed, so the destructor runs here, after the registry has
    // gone, and must not use the pointer it was given.
    delete d.data();
    settle();
    EXPECT_FALSE(d);
}
