// The append-record dialog as the user meets it: Enter saves a typed record and closes it, the
// edit form holds the inline edit panel, only the close button closes it, pasted pictures stop
// at nine, and it is counted among the open dialogs exactly while shown.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include "composer/composer_fixture.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/dialog_counter.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "support/screenshot_checks.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordDialogWidget;

// Drives the real dialog with keys, clicks and clipboard data. makeParent posts a note and waits
// until it has settled, open shows the dialog over it in the append form or, given a record, in
// the edit form, and the tests then watch the dialog, the service's accepted posts, the toasts and
// the page. The dialog borrows the page and the counter, so TearDown destroys it before the base
// fixture goes.
class AppendDialogTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
    }
    void TearDown() override {
        dialog.reset();
        ComposerTest::TearDown();
    }
    ContentBean makeParent() {
        send(*composer, "parent text");
        EXPECT_TRUE(waitPosted(1));
        // The service accepts the post before the local row is settled; waiting for the row keeps
        // the parent's own upload from overlapping with the test.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
        // Forgets the parent's post, so that a later waitPosted(1) means the record's.
        served().accepted.clear();
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        return {};
    }
    void open(const ContentBean& parent, std::optional<ContentBean> record = std::nullopt) {
        notes::AppendRecordDialogDeps deps;
        deps.append.mainVM = page.get();
        deps.append.frames = &frames;
        deps.append.online = [this] { return isOnline; };
        deps.edit.mainVM = page.get();
        deps.edit.online = [this] { return isOnline; };
        deps.dialogs = &counter;
        dialog = std::make_unique<AppendRecordDialogWidget>(parent, std::move(record), deps);
        dialog->resize(700, 520);
        dialog->show();
        // A failed ASSERT here leaves this helper alone; the calling test would still go on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Declared before the dialog, and so destroyed after it, because the dialog is given a pointer
    // to it.
    DialogCounter counter;
    std::unique_ptr<AppendRecordDialogWidget> dialog;
};

TEST_F(AppendDialogTest, EnterSavesTheTypedRecordAndClosesTheDialog) {
    const ContentBean parent = makeParent();
    open(parent);
    EXPECT_EQ(dialog->title(), "追加笔记");
    EXPECT_EQ(counter.dialogCount(), 1);
    ASSERT_NE(dialog->preview(), nullptr);
    EXPECT_TRUE(dialog->preview()->text().contains("parent text"));
    auto* input = dialog->editor()->editorView();
    input->setFocus();
    QTest::keyClicks(input, "a follow-up");
    QTest::keyClick(input, Qt::Key_Return);
    // The save runs as a task, so the dialog closes some time after the key press, not within it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 3000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(counter.dialogCount(), 0) << "uncounted once closed";
    // Closing does not wait for the post, so its arrival is awaited separately.
    ASSERT_TRUE(waitPosted(1));
    const QJsonObject body = served().accepted.first().json;
    EXPECT_EQ(body.value("parent_id").toString(), parent.unique_id.value_or(QString()));
    EXPECT_TRUE(QString::fromUtf8(served().accepted.first().body).contains("a follow-up"));
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains("追记添加成功"); }));
}

TEST_F(AppendDialogTest, EditFormHoldsThePanelAndOnlyTheCloseButtonCloses) {
    const ContentBean parent = makeParent();
    // The record starts as a copy of the parent to have content the edit panel can load; its own
    // id and the parentId then make it a record.
    ContentBean record = parent;
    record.unique_id = "record-1";
    record.parentId = parent.unique_id;
    open(parent, record);
    EXPECT_EQ(dialog->title(), "编辑追记");
    ASSERT_NE(dialog->editPanel(), nullptr);
    // The two forms exclude each other: with a record there is an edit panel and no append editor.
    EXPECT_EQ(dialog->editor(), nullptr);
    EXPECT_EQ(dialog->editPanel()->cancelButton(), nullptr);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Escape does not close it";
    QTest::mouseClick(dialog->editPanel()->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible()) << "an unchanged save does nothing here";
    auto* close = dialog->findChild<QToolButton*>("appendRecordClose");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // No wait is needed here: the close button hides and uncounts the dialog within the click.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(AppendDialogTest, PastedPicturesStopAtNine) {
    const ContentBean parent = makeParent();
    open(parent);
    QList<QUrl> urls;
    // Ten files, paste0.png to paste9.png, are one more than the limit of nine.
    for (int i = 0; i < 10; ++i) {
        urls.append(QUrl::fromLocalFile(picked(QString("paste%1.png").arg(i))));
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QApplication::clipboard()->setMimeData(data);
    auto* input = dialog->editor()->editorView();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    // This wait would also be met on the way to ten, which is why the count is read again after
    // the pending events have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->appendController()->imagesPath().size() == 9; }, 15000));
    // Each picture of a paste is taken or refused while its key is handled: nothing comes later.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->appendController()->imagesPath().size(), 9) << "the tenth is dropped";
    EXPECT_TRUE(dialog->editor()->pictureStrip()->isVisible());
}

TEST_F(AppendDialogTest, ParentTimeHasNoLeadingZeros) {
    struct Case {
        QDateTime local;
        const char* text;
    };
    // 9:05:00 on 7 March must read "2024/3/7 9:5:0", while the second case shows that two-digit
    // parts stay whole.
    for (const Case& c : {Case{QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0)), "2024/3/7 9:5:0"},
                          Case{QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58)), "2025/12/31 23:59:58"}}) {
        // The case is built in local time and previewTime turns the seconds back into local time,
        // so the expected text does not depend on the machine's time zone.
        EXPECT_EQ(AppendRecordDialogWidget::previewTime(c.local.toSecsSinceEpoch()), c.text);
    }
    // A parent without a time gives an empty text, not the date of second 0.
    EXPECT_EQ(AppendRecordDialogWidget::previewTime(std::nullopt), "");
}

// The dialog with a line typed: the parent's preview and the typed words are drawn; saved for
// review to $VORLEN_SCREENSHOT_DIR when set.
TEST_F(AppendDialogTest, ScreenshotOfTheDialog) {
    const ContentBean parent = makeParent();
    open(parent);
    QTest::keyClicks(dialog->editor()->editorView(), "written under the note");
    // Lets pending layout and paint work run before the picture is taken.
    QCoreApplication::processEvents();
    const QImage shot = dialog->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(test::shots::inkShare(shot, test::shots::areaOf(dialog->preview(), dialog.get())), 0.01)
        << "the parent's preview";
    // One short line in a tall input: little of it is ink, but some is.
    EXPECT_GT(test::shots::inkShare(
                  shot, test::shots::areaOf(dialog->editor()->editorView()->viewport(), dialog.get())),
              0.002)
        << "the typed line";
    EXPECT_TRUE(test::shots::saveForReview(shot, "append_record_dialog.png"));
}

TEST_F(AppendDialogTest, ATagTappedInTheParentFiltersThePageOnlyWhenThePageListsIt) {
    send(*composer, "#Work plan",
         QJsonArray{QJsonObject{{"insert", "#Work"}, {"attributes", QJsonObject{{"type", "tag"}}}},
                    QJsonObject{{"insert", " plan\n"}}});
    ASSERT_TRUE(waitPosted(1));
    // The page's tag list is refreshed by hand, since the tap is checked against that list and
    // "Work" has to be in it.
    page->rechPageTag();
    ContentBean parent;
    for (const ContentBean& n : page->contentList()) {
        if (n.unique_id == lastCreated()) {
            parent = n;
        }
    }
    ASSERT_TRUE(std::any_of(page->pageTagList().cbegin(), page->pageTagList().cend(),
                            [](const TagList& t) { return t.name == "Work"; }));
    // A tag the page no longer lists (its name is not among the user's tags) leaves it open.
    ContentBean stale = parent;
    ContentItem gone;
    gone.insert = "#Nowhere";
    gone.attributes.type = ElementType::tag;
    // The extra tag goes into a copy handed to the dialog; the page's own note and tag list never
    // learn of it.
    stale.content->prepend(gone);
    open(stale);
    ASSERT_TRUE(dialog->preview()->text().contains("tag:Work"));
    // A tap on a link is the label's own signal.
    Q_EMIT dialog->preview()->linkActivated("tag:Nowhere");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(page->actionTagName(), "Nowhere");
    // The link carries the tag's name without its "#". A listed name closes the dialog, becomes
    // the page's filter and selects the tag list, all before the signal returns.
    Q_EMIT dialog->preview()->linkActivated("tag:Work");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(page->actionTagName(), "Work");
    EXPECT_EQ(page->selectMenu(), notes::ElementEvent::tagListBtn);
}
