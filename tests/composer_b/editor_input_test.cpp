// The "#" and "@" pop-ups and the emoji panel of the append-record editor and of the inline
// edit panel, driven by keys and clicks on the real views (the composer bar's own are in
// tests/composer/view_test.cpp; all three share one input).
#include <QJsonDocument>
#include <QToolButton>

#include "composer/composer_fixture.h"
#include "controls/ui/emoji_stack_widget.h"
#include "editor/rich_document.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/dialog_counter.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/composer/ui/composer_tag_input.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/editor_emoji_button.h"
#include "support/test_support.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordDialogWidget;

namespace {

TagList tag(const QString& name) {
    TagList t;
    t.name = name;
    return t;
}

enum class Host { appendEditor, editPanel };

/// The voice feature's recogniser until it lands: "hears" a phrase on start and a last word when
/// ended for a send.
class FakeDictation final : public notes::DictationBinding {
public:
    FakeDictation(editor::RichTextController* editor, QStringList* log) : _editor(editor), _log(log) {}
    bool isActive() const override { return _active; }
    // The active flag is set before the text goes in, and stateChanged comes last, so a listener
    // of either signal already sees isActive() as true.
    void start() override {
        _log->append("start");
        _active = true;
        write("spoken words");
        Q_EMIT stateChanged();
    }
    void stop() override {
        _log->append("stop");
        _active = false;
        Q_EMIT stateChanged();
    }
    // The call is logged even when nothing is running, but the last word is written only while
    // active, so a second call adds no text.
    void stopForSubmit() override {
        _log->append("submit");
        if (_active) {
            write(" last");
            _active = false;
            Q_EMIT stateChanged();
        }
    }

private:
    // Inserts at the caret without replacing anything and leaves the caret behind the new text, so
    // phrases join up. With the caret at 0, "spoken words" moves it to 12, and " last" then goes
    // in at 12 and leaves it at 17.
    void write(const QString& text) {
        const int at = _editor->selection().baseOffset;
        _editor->replaceText(at, 0, text, editor::TextSelection::collapsed(at + int(text.size())));
        Q_EMIT transcriptApplied();
    }
    // Both pointers are borrowed. The log is a field of the fixture declared ahead of the dialog,
    // so it is still there when the dialog goes.
    editor::RichTextController* _editor;
    QStringList* _log;
    bool _active = false;
};

}  // namespace

// Runs each test body once per Host value. The accessors below hide which of the two views is
// open, so a test body branches only where the views really differ, such as send button against
// save button.
class EditorInputTest : public ComposerTest, public ::testing::WithParamInterface<Host> {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    void TearDown() override {
        // The dialog holds raw pointers to the page and the key-value store and lambdas that
        // capture this fixture, so it has to go before the base class tears down.
        dialog.reset();
        ComposerTest::TearDown();
    }
    /// A sent note with a sent append record; the dialog writes a new record under the note or
    /// edits the record.
    void open() {
        send(*composer, "parent text");
        ASSERT_TRUE(waitPosted(1));
        // The arrival of the request is not enough: the row must also show the finished upload, or
        // the bean copied from the list below could still carry the earlier upload state.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        ContentBean parent;
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                parent = n;
            }
        }
        // The record is a copy of the parent's bean, unique_id and text included, with only
        // parentId added. The edit panel therefore opens on "parent text".
        ContentBean record = parent;
        record.parentId = parent.unique_id;
        // Forgets the post of the parent note, so that accepted holds only what the dialog itself
        // sends.
        served().accepted.clear();
        notes::AppendRecordDialogDeps deps;
        deps.append.mainVM = page.get();
        deps.append.online = [this] { return isOnline; };
        deps.edit.mainVM = page.get();
        deps.edit.online = [this] { return isOnline; };
        deps.dialogs = &counter;
        // The tags are read when the input asks for them, not when the dialog is built, so a test
        // may change them after open().
        deps.tagInput.userTags = [this] { return tags; };
        deps.tagInput.userId = [] { return QStringLiteral("u7"); };
        deps.tagInput.store = kv.get();
        deps.dictation = [this](editor::RichTextController* editor) {
            return std::make_unique<FakeDictation>(editor, &dictationLog);
        };
        // An empty optional opens the append editor and a filled one the edit panel. This choice
        // decides whether editor() or editPanel() is the null one in the accessors.
        std::optional<ContentBean> edited;
        if (GetParam() == Host::editPanel) {
            edited = record;
        }
        dialog = std::make_unique<AppendRecordDialogWidget>(parent, edited, deps);
        dialog->resize(760, 560);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        input()->setFocus();
        QCoreApplication::processEvents();
    }
    // Relies on editor() being null when the dialog was opened for editing. The three accessors
    // after it choose in the same way.
    editor::MyQuillEditor* input() const {
        return dialog->editor() ? dialog->editor()->editorView() : dialog->editPanel()->editorView();
    }
    editor::CustomQuillController* quill() const {
        return dialog->editor() ? dialog->editor()->editorController()
                                : dialog->editPanel()->editorController();
    }
    notes::ComposerTagInput* tagInput() const {
        return dialog->editor() ? dialog->editor()->tagInput() : dialog->editPanel()->tagInput();
    }
    notes::EditorEmojiButton* emojiButton() const {
        return dialog->editor() ? dialog->editor()->emojiButton() : dialog->editPanel()->emojiButton();
    }
    QString text() const { return quill()->plainText(); }
    /// Types at the end of the input (the panel opens on the record's own text).
    void type(const QString& s) {
        // The plain text ends with a newline that belongs to the document, so the last place to
        // type is one before its size: "parent text\n" has 12 characters and the caret goes to 11.
        quill()->updateSelection(editor::TextSelection::collapsed(int(text().size()) - 1));
        QTest::keyClicks(input(), s);
    }

    QList<TagList> tags;
    QStringList dictationLog;
    DialogCounter counter;
    std::unique_ptr<AppendRecordDialogWidget> dialog;
};

TEST_P(EditorInputTest, AHashOffersTheMatchingTagsAndEnterTakesTheFirst) {
    tags = {tag("Work"), tag("home"), tag("world")};
    open();
    // The text without its closing newline, which the expected string below adds again behind the
    // tag. It differs between the two hosts, so it is read rather than written out.
    const QString before = text().chopped(1);
    type(" #WO");
    ASSERT_TRUE(tagInput()->tagPopup()->isVisible());
    QStringList offered;
    for (const TagList& t : tagInput()->activeTags()) {
        offered.append(t.name.value_or(QString()));
    }
    EXPECT_EQ(offered, (QStringList{"Work", "world"})) << "by name without case, in the page's order";
    // The typed "#WO" is replaced by the tag's own spelling plus one blank, so " #WO" turns into "
    // #Work ".
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(text(), before + " #Work \n");
    EXPECT_FALSE(tagInput()->tagPopup()->isVisible());
    EXPECT_TRUE(dialog->isVisible()) << "Enter took the tag: nothing was sent or saved";
    // Lets anything the Return key has queued run before the check that no request arrived.
    QCoreApplication::processEvents();
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_P(EditorInputTest, AHashWithoutTagsOrABlankAfterItOpensNothing) {
    open();
    type(" #a");
    EXPECT_FALSE(tagInput()->tagPopup()->isVisible()) << "the user has no tags";
    // Set with the dialog already open: the next "#" must see the new tag without a reopening.
    tags = {tag("Work")};
    type(" #");
    ASSERT_TRUE(tagInput()->tagPopup()->isVisible());
    type(" ");
    EXPECT_FALSE(tagInput()->tagPopup()->isVisible()) << "a blank ends the tag";
}

TEST_P(EditorInputTest, AnAtOffersNotesAndEnterQuotesTheChosenOne) {
    // Stored before the dialog opens. The userId equals the one handed to the tag input, and
    // searchStr contains the "mee" typed below.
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
    type(" see @mee");
    // Unlike the tag pop-up, which is checked right after the key, this one is waited for. The
    // parent note's text does not contain "mee", so one hit is expected.
    ASSERT_TRUE(waitUntil([&] { return tagInput()->notePopup()->isShown(); }, 15000));
    ASSERT_EQ(tagInput()->notePopup()->notes().size(), 1);
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_FALSE(tagInput()->notePopup()->isShown());
    EXPECT_TRUE(dialog->isVisible()) << "Enter picked the note";
    // The id of the quoted note is looked for in the delta, because a quote is more than its
    // visible text.
    EXPECT_TRUE(QJsonDocument(quill()->document()->delta().toJson()).toJson().contains("m1"));
}

TEST_P(EditorInputTest, AnEmojiGoesInAtTheCaretAndTheButtonClosesThePanel) {
    open();
    // Puts the caret between "a" and "b", so that an emoji added at the start or the end of the
    // text would be noticed.
    quill()->replaceText(0, 0, QStringLiteral("ab"), editor::TextSelection::collapsed(1));
    const QString rest = text().mid(1);
    QTest::mouseClick(emojiButton(), Qt::LeftButton);
    controls::EmojiStackWidget* panel = emojiButton()->panel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(panel->window(), dialog.get()) << "the panel opens in the editor's window";
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
    EXPECT_EQ(text(), QString("a") + QString::fromUcs4(U"\U0001F601", 1) + rest);
    // Offsets count UTF-16 units: one for "a" and two for the emoji, which lies outside the basic
    // plane, give 3.
    EXPECT_EQ(quill()->selection().extentOffset, 3) << "the caret goes behind the emoji";
    EXPECT_FALSE(panel->isVisible()) << "a pick closes the panel";
    QTest::mouseClick(emojiButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isVisible());
    QTest::mouseClick(emojiButton(), Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible()) << "a second press closes it";
}

TEST_P(EditorInputTest, DictationWritesIntoTheEditorAndEndsBeforeTheSend) {
    open();
    // The fake writes at the caret, so moving it to the front lets the startsWith check work for
    // both hosts, whatever text they opened with.
    quill()->updateSelection(editor::TextSelection::collapsed(0));
    notes::DictationButton* mic =
        dialog->editor() ? dialog->editor()->dictationButton() : dialog->editPanel()->dictationButton();
    ASSERT_NE(mic, nullptr);
    QTest::mouseClick(mic, Qt::LeftButton);
    EXPECT_EQ(mic->accessibleName(), "结束语音输入") << "the button shows the running dictation";
    EXPECT_TRUE(text().startsWith("spoken words"));
    if (dialog->editPanel()) {
        EXPECT_TRUE(dialog->editPanel()->saveButton()->property("holdsChanges").toBool())
            << "a transcript is a change";
        QTest::mouseClick(dialog->editPanel()->saveButton(), Qt::LeftButton);
    } else {
        QTest::mouseClick(dialog->editor()->sendButton(), Qt::LeftButton);
    }
    // The send has to end the dictation through stopForSubmit(); a "stop" in the log would mean
    // the last words were dropped.
    EXPECT_EQ(dictationLog, (QStringList{"start", "submit"}));
    ASSERT_TRUE(waitPosted(1));
    EXPECT_TRUE(QString::fromUtf8(served().accepted.first().body).contains("spoken words last"))
        << "the last words went in before the send";
}

TEST(AppendEditorHeight, SixTenthsOfTheScreenButNeverUnder240) {
    // Six tenths of 300 is 180, which the lower bound lifts to 240; six tenths of 1000 is 600 and
    // stays.
    EXPECT_EQ(notes::AppendRecordEditWidget::containerHeight(300), 240);
    EXPECT_EQ(notes::AppendRecordEditWidget::containerHeight(1000), 600);
}

// The generator gives the two runs readable names instead of the indexes 0 and 1. GoogleTest wants
// such names unique and without blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Editors, EditorInputTest, ::testing::Values(Host::appendEditor, Host::editPanel),
                         [](const auto& info) {
                             return info.param == Host::appendEditor ? std::string("appendEditor")
                                                                     : std::string("editPanel");
                         });
