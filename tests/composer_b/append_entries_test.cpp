// The note operations' two entries: the dialog's future ends when it closes, file appends for
// two notes run side by side, and a refused pick leaves no append behind.
#include <QApplication>
#include <QToolButton>

#include "composer/composer_fixture.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/dialog_counter.h"
#include "notes/composer/append/ui/append_record_entries.h"

using namespace vorlen;
using namespace vorlen::test;
using notes::AppendRecordEntries;

namespace {

/// The system file picker: hands out the path it is told once the test releases it.
struct HeldPicker {
    // Taken from the front, one for each pick; when none is left the pick yields an empty path,
    // which stands for a user who chose nothing.
    QStringList paths;
    // Stays set once set: picks started later return without waiting.
    bool released = false;
    QCoro::Task<QString> pick() {
        // The path is taken before the first suspension, so the order of the calls decides who
        // gets which file, not the order in which the waits end.
        const QString path = paths.isEmpty() ? QString() : paths.takeFirst();
        while (!released) {
            // Suspending hands control back to the event loop, so several picks can be held open
            // at once.
            co_await sleepFor(Clock::instance(), 10, qApp);
        }
        co_return path;
    }
};

}  // namespace

// Calls the two entries as the note menu would, with HeldPicker in place of the system picker. A
// test starts an append or a dialog, checks what is visible while it is pending, then releases the
// picker or closes the dialog and runs the task to its end. The entries borrow the page, the
// counter and the picker, so TearDown drops them first.
class AppendEntriesTest : public ComposerTest {
protected:
    void SetUp() override {
        ComposerTest::SetUp();
        track(*composer);
        notes::AppendRecordDialogDeps deps;
        deps.append.mainVM = page.get();
        deps.append.frames = &frames;
        deps.append.online = [this] { return isOnline; };
        deps.edit.mainVM = page.get();
        deps.dialogs = &counter;
        entries = std::make_unique<AppendRecordEntries>(deps, [this] { return picker.pick(); });
    }
    void TearDown() override {
        entries.reset();
        ComposerTest::TearDown();
    }
    ContentBean makeNote(const QString& text) {
        // Accepted posts pile up over a test, so the wait is relative: the first note waits for 1
        // post, the second, with 1 already there, for 2.
        const int before = int(served().accepted.size());
        send(*composer, text);
        EXPECT_TRUE(waitPosted(before + 1));
        for (const ContentBean& n : page->contentList()) {
            if (n.unique_id == lastCreated()) {
                return n;
            }
        }
        return {};
    }
    DialogCounter counter;
    HeldPicker picker;
    std::unique_ptr<AppendRecordEntries> entries;
};

TEST_F(AppendEntriesTest, TwoFileAppendsForTwoNotesRunSideBySide) {
    const ContentBean a = makeNote("note a");
    const ContentBean b = makeNote("note b");
    served().accepted.clear();
    picker.paths = {picked("a.pdf", 300), picked("b.pdf", 300)};
    auto first = entries->selectAppendFile(a);
    auto second = entries->selectAppendFile(b);
    // Neither task has been awaited, yet both are marked as running: the mark is set while the
    // picker is still open, one for each note.
    EXPECT_TRUE(entries->fileAppendRunning(*a.unique_id));
    EXPECT_TRUE(entries->fileAppendRunning(*b.unique_id));
    picker.released = true;
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    ASSERT_EQ(served().accepted.size(), 2);
    QStringList parents;
    for (const auto& p : served().accepted) {
        parents.append(p.json.value("parent_id").toString());
    }
    // The two posts may arrive in either order, so both lists are sorted before they are compared.
    parents.sort();
    QStringList expected{*a.unique_id, *b.unique_id};
    expected.sort();
    EXPECT_EQ(parents, expected);
    EXPECT_FALSE(entries->fileAppendRunning(*a.unique_id));
    EXPECT_FALSE(entries->fileAppendRunning(*b.unique_id));
}

TEST_F(AppendEntriesTest, ARefusedOrAbandonedPickLeavesNoAppend) {
    const ContentBean a = makeNote("note a");
    served().accepted.clear();
    picker.released = true;
    // 25 * 1024 * 1024 bytes is above the 20 MB limit named in the toast.
    picker.paths = {picked("huge.png", 25LL * 1024 * 1024)};
    EXPECT_FALSE(runTask(entries->selectAppendFile(a)));
    EXPECT_TRUE(std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                            [](const QString& c) { return c.contains("选择的图片大于20MB，请重新选择"); }));
    EXPECT_FALSE(entries->fileAppendRunning(*a.unique_id));
    picker.paths = {};
    EXPECT_FALSE(runTask(entries->selectAppendFile(a))) << "no file chosen";
    EXPECT_FALSE(entries->fileAppendRunning(*a.unique_id));
    // A round trip with the service gives a stray post time to show up before the list is checked
    // for being empty.
    ASSERT_TRUE(test::settleWithService(*service));
    EXPECT_TRUE(served().accepted.isEmpty());
}

TEST_F(AppendEntriesTest, TheDialogsFutureEndsWhenItCloses) {
    const ContentBean a = makeNote("note a");
    bool done = false;
    // The coroutine uses the lambda's captures after it suspends, so the lambda is kept in a local
    // that outlives the task.
    auto run = [&]() -> QCoro::Task<> {
        co_await entries->showAppendRecordDialog(nullptr, a);
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.dialogCount() == 1; }, 2000));
    QWidget* shown = nullptr;
    // The entry returns a task and no widget, so the dialog is looked up among the top-level
    // windows by its object name.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "appendRecordDialog" && w->isVisible()) {
            shown = w;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(done);
    QTest::mouseClick(shown->findChild<QToolButton*>("appendRecordClose"), Qt::LeftButton);
    runTask(std::move(task));
    EXPECT_TRUE(done);
    EXPECT_EQ(counter.dialogCount(), 0);
}

TEST_F(AppendEntriesTest, SavingAnEditedRecordClosesTheDialogAndTheSaveStillSettles) {
    const ContentBean a = makeNote("note a");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return noteRow(lastCreated()).value("isUploadSuccess").toInt() == 2; }, 3000));
    // The copy keeps the id of note a, so the save lands on a row that exists; just the parentId
    // makes it a record.
    ContentBean record = a;  // edited as the record of another note
    record.parentId = QStringLiteral("some-parent");
    served().accepted.clear();
    auto task = entries->showAppendRecordDialog(nullptr, a, record);
    // A QPointer turns null when its widget is destroyed, which is how the test sees the dialog
    // go.
    QPointer<QWidget> shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == "appendRecordDialog" && w->isVisible()) {
                    shown = w;
                }
            }
            return !shown.isNull();
        },
        2000));
    auto* input = shown->findChild<editor::MyQuillEditor*>("editContentInput");
    ASSERT_NE(input, nullptr);
    input->setFocus();
    // Moves the cursor to the end of the text, so the typed words are added after it.
    QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(input, " edited");
    QTest::mouseClick(shown->findChild<QToolButton*>("editContentSave"), Qt::LeftButton);
    runTask(std::move(task));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 2000)) << "the dialog went at once";
    ASSERT_TRUE(waitPosted(1)) << "the save went on without it";
    EXPECT_TRUE(QString::fromUtf8(served().accepted.first().body).contains("edited"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return noteRow(*a.unique_id).value("isUploadSuccess").toInt() ==
                   int(UploadStatusType::syncSuccess);
        },
        3000))
        << "settled by the server's answer, never left uploading";
}
