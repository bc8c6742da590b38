// The import of a flomo export in the composed window against the local service: the settings
// row, the dialog's picker and drop zone, the upload to storage, the service's task and the
// notes it adds over sync, the poll of the task list, and the log rows left by an earlier run.
#include <QCryptographicHash>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>

#include "controls/ui/title_widget.h"
#include "db/db_manager.h"
#include "db/import_helper.h"
#include "foundation/app_storage_util.h"
#include "foundation/theme.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/import_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/content_controller.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "notes_page_fixture.h"
#include "settings/import_controller.h"
#include "settings/ui/import_page.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "settings_page_fixture.h"
#include "support/flomo_zip.h"
#include "support/screenshot_checks.h"
#include "support/widgets/picture_labels.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/transfer_task.h"

namespace {

using vorlen::ImportService;
using vorlen::settings::ui::ImportPage;
using vorlen::settings::ui::SettingPage;
using vorlen::settings::ui::UploadCell;

// Lower-case hex of the MD5 of all the bytes, the form the create request carries in "hash" and
// ImportController::fileMd5 returns.
QString md5Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Fixture that follows an import through three places: the page and its dialog, the local log rows
// in the database, and the task list inside the service. Tests change the service's tasks by hand
// and wait for the page's poll to pick the change up. A test starts the window itself, with
// start() when it needs the file picker and with startWith() when it only drops files.
class ImportTest : public vorlen::test::SettingsWindowTest {
protected:
    void SetUp() override {
        vorlen::test::SettingsWindowTest::SetUp();
        ASSERT_TRUE(files.isValid());
        // The upper-case suffix is deliberate: the tests that send this file show that the zip
        // check ignores case.
        zipPath = writeFile("notes.ZIP", vorlen::test::flomoFixture());
    }
    // Hands the fixture's picker to the window, so a press on the drop zone is answered with
    // picker.files; fill that list before pressing.
    void start() { startWithPicker(picker); }
    // Returns the full path. The file is closed when `f` goes out of scope, so its content is on
    // disk before the caller drops or picks it.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // New tasks come first in `tasks`: after a second import tasks.first() is the second one. The
    // tests rely on that order whenever they read or change "the" task.
    local::ImportState& imports() { return service->state<local::ImportState>(); }
    QString user() { return local::CoherentState::userOf(*service, QByteArrayLiteral("tok")); }

    ImportPage* openImport() { return openRow<ImportPage>(QStringLiteral("导入笔记"), "importPage"); }
    // The dialog is a window of its own, so it is looked for among the top-level widgets and not
    // under the page. Returns its drop zone, or null when it does not show in time. The dialog
    // stays open after an import, so one zone serves several drops.
    QWidget* openDialog(ImportPage* page) {
        press(page->sourceChip("flomo"));
        QWidget* zone = nullptr;
        vorlen::test::waitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == "importDialogFrame" && w->isVisible()) {
                        zone = w->findChild<QWidget*>("importDropZone");
                    }
                }
                return zone != nullptr;
            },
            15000);
        return zone;
    }
    /// Drops `paths` on the zone as the window system delivers a drop.
    static void dropOn(QWidget* zone, const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) {
            urls << QUrl::fromLocalFile(p);
        }
        // Lives on the stack, which is enough because sendEvent() delivers both events before it
        // returns.
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF at = QRectF(zone->rect()).center();
        // The enter event goes first, as in a real drag, where a widget gets a drop only after it
        // has accepted the drag.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(zone, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(zone, &drop);
    }
    /// The log rows of the signed-in user.
    vorlen::db::Rows logRows() {
        vorlen::db::RowMap all;
        // The number of the signed-in user in the local database; rows a test inserts itself must
        // carry the same one to be found.
        all.set("user_id", 12);
        return vorlen::db::ImportHelper().queryImportLog(all);
    }
    QTemporaryDir files;
    QString zipPath;
    ChosenFilesDialog picker;
};

TEST_F(ImportTest, APickedZipIsUploadedAndTheServiceImportsItsMemosOnce) {
    ServedStorage storage(*service);
    start();
    // The service tells the window about the finished import with a message, so the connection has
    // to be up before the import starts.
    ASSERT_TRUE(socketUp());
    vorlen::settings::ui::SettingListView* settings = settingsList();
    ASSERT_NE(settings, nullptr);
    // Held weakly because opening the import page may replace the settings rows; the second null
    // check below makes a lost row a failed test and not a crash.
    QPointer<vorlen::settings::ui::SettingRow> importRow = settings->row("导入笔记");
    ASSERT_NE(importRow, nullptr);
    EXPECT_TRUE(importRow->hasDot()) << "a first visit is invited";
    ImportPage* page = openImport();
    ASSERT_NE(page, nullptr);
    // Read with a default of true, so false proves that the visit stored the value; a missing key
    // would fail here.
    EXPECT_FALSE(AppStorageUtil::get("showExtractImportTip", true).toBool())
        << "the dot goes after one visit";
    ASSERT_NE(importRow, nullptr);
    EXPECT_FALSE(importRow->hasDot());

    // The sources other than flomo do nothing.
    press(page->sourceChip("Markdown"));
    press(page->sourceChip("notion"));
    QWidget* zone = openDialog(page);
    ASSERT_NE(zone, nullptr);

    // The first name has "zip" in the middle but ends in "txt", the second has no suffix at all;
    // both must be refused, so the last suffix decides.
    for (const QString& refused : {writeFile("notes.zip.txt", "x"), writeFile("notes", "x")}) {
        toasts->calls.clear();
        dropOn(zone, {refused});
        EXPECT_TRUE(waitToast("不支持的文件格式，请选择zip文件")) << refused.toStdString();
    }
    EXPECT_TRUE(logRows().isEmpty()) << "a refused file stores nothing";

    // From here the file comes through the picker; the drop of the same file is tried further
    // down.
    picker.files = {zipPath};
    press(zone);
    ASSERT_TRUE(waitToast("导入任务创建成功"));
    EXPECT_TRUE(zone->isVisible()) << "the dialog stays open";
    // Exactly one task also shows that the two refused files created none.
    ASSERT_EQ(imports().tasks.size(), 1);
    QFile picked(zipPath);
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    // The hash is worked out again from the file on disk, so the request is checked against the
    // real content.
    EXPECT_EQ(imports().tasks.first().body.value("hash").toString(), md5Of(picked.readAll()));
    EXPECT_EQ(imports().tasks.first().body.value("name").toString(), "notes.ZIP");
    ASSERT_EQ(logRows().size(), 1);
    EXPECT_EQ(logRows().first().value("uploadStatus").toInt(), int(vorlen::FileUploadStatus::UPLOAD_SUCCESS));
    // The path in the create request is the key of the uploaded object, so the file is in storage
    // under the very name the service is told to read.
    EXPECT_TRUE(service->state<local::TransferState>().objects.contains(
        imports().tasks.first().body.value("path").toString()));

    // Status 2 is a finished task. Nothing here turns autoRun off, so the service runs the task by
    // itself.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return imports().tasks.first().status == 2; }, 15000))
        << imports().tasks.first().message.toStdString();
    const QStringList created = imports().createdNotes.value(user());
    ASSERT_EQ(created.size(), 3);
    // The service's "sync_import_completed" reloads the notes page: the memos reach the store and
    // the list the page paints.
    vorlen::notes::ContentController* notes =
        vorlen::notesPageParts(shell->homeWindow()->findChild<vorlen::notes::ui::ContentPage*>("notesPage"))
            .controller;
    ASSERT_NE(notes, nullptr);
    // Takes a new snapshot on each call. A note without an id gives an empty string, which matches
    // none of the created ids.
    const auto listedIds = [&] {
        QStringList ids;
        for (const ContentBean& n : notes->contentList()) {
            ids << n.unique_id.value_or(QString());
        }
        return ids;
    };
    // Asks the database directly, so the store is checked apart from the list in memory. A failed
    // query and a missing row both give an empty string.
    const auto stored = [](const QString& uid) {
        const auto rows = vorlen::db::DBManager::instance().select(
            QStringLiteral("SELECT content FROM TABLE_NOTE_LIST WHERE unique_id = ?"), {uid});
        return rows && !rows->isEmpty() ? rows->first().value("content").toString() : QString();
    };
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {
            // Taken once per try, so all created ids are looked up in the same state of the list.
            const QStringList ids = listedIds();
            return std::all_of(created.begin(), created.end(),
                               [&](const QString& id) { return ids.contains(id); });
        },
        15000))
        << listedIds().join(',').toStdString();
    QStringList texts;
    for (const QString& uid : created) {
        texts << stored(uid);
    }
    // The texts are joined because it does not matter which created id carries which memo.
    EXPECT_TRUE(texts.join('\n').contains("第一条")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.join('\n').contains("一张图"));
    // The task finished before any poll saw it importing: no "导入完成".
    const auto polls = [&] {
        size_t n = 0;
        for (const auto& r : service->requestsTo("/v1/import")) {
            // Creating a task is a POST to the same path, so only the GET requests count as polls.
            n += r.method == "GET";
        }
        return n;
    };
    const size_t polled = polls();
    // A request is counted when it reaches the service, before the page has its answer. Waiting
    // for two more means the answer to the first has been taken in, as a poll is not asked while
    // another is out.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return polls() >= polled + 2; }, 15000));
    EXPECT_FALSE(toasted("导入完成"));
    // The same export again, dropped this time: the service adds nothing.
    toasts->calls.clear();
    dropOn(zone, {zipPath});
    ASSERT_TRUE(waitToast("导入任务创建成功"));
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return imports().tasks.size() == 2 && imports().tasks.first().status == 2; }, 15000));
    // The second task finishes as well, but the number of created notes stays at 3.
    EXPECT_EQ(imports().createdNotes.value(user()).size(), 3);

    // Back on the notes tab the imported memos are painted on top (the newest pulled first).
    press(shell->mainPage()->rail()->entries().at(0));
    vorlen::notes::ui::NoteListView* painted =
        shell->homeWindow()->findChild<vorlen::notes::ui::ContentPage*>("notesPage")->list();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return painted->isVisible(); }, 15000));
    // repaint() paints before it returns, unlike update(), so the card layout read below belongs
    // to the current list.
    painted->viewport()->repaint();
    // value(0) gives an empty string for an empty list, so the check fails cleanly instead of
    // reading out of range.
    EXPECT_TRUE(created.contains(listedIds().value(0)));
    EXPECT_TRUE(painted->cardLayout(0).has_value());
    EXPECT_TRUE(painted->viewport()->rect().intersects(painted->cardRect(0)));
}

TEST_F(ImportTest, AFailedCreateRequestToastsByItsCodeAndDropsTheLocalRow) {
    ServedStorage storage(*service);
    startWith();
    ImportPage* page = openImport();
    ASSERT_NE(page, nullptr);
    QWidget* zone = openDialog(page);
    ASSERT_NE(zone, nullptr);
    // What the service answers to one create request, and the toast expected for it. An empty
    // optional leaves that part of the answer as the service would give it.
    struct Case {
        std::optional<int> envelope;
        std::optional<QString> message;
        std::optional<int> dataCode;
        QString toast;
    };
    // Code 400000 shows the service's message, or a general text when there is none. Code -1 shows
    // its own "try again later" text even though a message is given. The last case succeeds in the
    // envelope and is refused by the code inside the data, and there the message is shown.
    const Case cases[] = {
        {400000, std::nullopt, std::nullopt, "导入任务创建失败"},
        {400000, QString("文件已导入过"), std::nullopt, "文件已导入过"},
        {-1, QString("服务异常"), std::nullopt, "导入任务创建失败，请稍后再试"},
        {std::nullopt, QString("重复的任务"), 7, "重复的任务"},
    };
    for (const Case& c : cases) {
        // All three are set on each pass, empty ones included, so nothing of the previous case
        // remains.
        imports().createEnvelopeCode = c.envelope;
        imports().createMessage = c.message;
        imports().createDataCode = c.dataCode;
        toasts->calls.clear();
        dropOn(zone, {zipPath});
        EXPECT_TRUE(waitToast(c.toast)) << c.toast.toStdString();
        // The last case has no envelope code, so its toast alone is checked.
        if (c.envelope) {
            EXPECT_TRUE(
                vorlen::test::waitUntil([&] { return page->controller().localUploads().isEmpty(); }, 15000))
                << "a refused create request takes the local row away";
        }
    }
    EXPECT_TRUE(imports().tasks.isEmpty());
}

TEST_F(ImportTest, ThePollMovesARowThroughImportingAndFinishedOrFailedWithoutOverlapping) {
    ServedStorage storage(*service);
    // Keeps the service from running tasks, so a task stays in the status the test gives it long
    // enough for a poll to see it. It must be set before the first drop.
    imports().autoRun = false;
    startWith();
    ImportPage* page = openImport();
    ASSERT_NE(page, nullptr);
    vorlen::ImportController& c = page->controller();
    QWidget* zone = openDialog(page);
    ASSERT_NE(zone, nullptr);

    dropOn(zone, {zipPath});
    ASSERT_TRUE(waitToast("导入任务创建成功"));
    // Both conditions together: the upload must appear among the importing tasks and leave the
    // local uploads, so it is not listed twice.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return c.importingTasks().size() == 1 && c.localUploads().isEmpty(); }, 15000))
        << "status 1 moves the upload to the importing tasks";
    // Polls that answer what the page shows leave its row as drawn; one that moves the task's
    // count draws it again.
    const auto shownBar = [&] {
        QProgressBar* bar = page->findChild<QProgressBar*>("importProgress");
        return QPointer<QProgressBar>(bar && bar->isVisible() ? bar : nullptr);
    };
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !shownBar().isNull(); }, 15000));
    const QPointer<QProgressBar> drawn = shownBar();
    // Counts from the moment of the call. With `more` at 3, the third request is sent after the
    // answers to the first two were handled, so a change made before the call has reached the
    // page.
    const auto pollsTaken = [&](size_t more) {
        const size_t from = service->requestsTo("/v1/import").size();
        return vorlen::test::waitUntil(
            [&] { return service->requestsTo("/v1/import").size() >= from + more; }, 15000);
    };
    ASSERT_TRUE(pollsTaken(3));
    // A widget released with deleteLater() lives on until its deferred delete event is handled.
    // Forcing those events makes the weak pointer tell the truth at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(drawn.isNull()) << "an unchanged answer drew the rows again";
    imports().tasks.first().total = 4;
    imports().tasks.first().completedTotal = 1;
    ASSERT_TRUE(pollsTaken(3));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(drawn.isNull()) << "a moved count is drawn";
    ASSERT_FALSE(shownBar().isNull());
    // The bar counts in thousandths: 1 of 4 gives 1000 * 1 / 4 = 250.
    EXPECT_EQ(shownBar()->value(), 250);
    imports().tasks.first().status = 2;
    ASSERT_TRUE(waitToast("导入完成"));
    EXPECT_TRUE(c.importingTasks().isEmpty());
    int shown = 0;
    for (const QString& call : toasts->calls) {
        // A recorded call is split by '|', and its second field is the toast's text.
        shown += call.section(u'|', 1, 1) == "导入完成";
    }
    // Two more polls still list the finished task: the third has started once both were taken in.
    const size_t polled = service->requestsTo("/v1/import").size();
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return service->requestsTo("/v1/import").size() >= polled + 3; }, 15000));
    int shownLater = 0;
    for (const QString& call : toasts->calls) {
        shownLater += call.section(u'|', 1, 1) == "导入完成";
    }
    // The toast is counted twice, right after it came and again after more polls, so a repeat that
    // comes late is caught too.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownLater, 1) << "a finished task shows its toast once";

    // A task the service fails turns its local row into a failed one with the delete icon.
    // The service refuses this export at once, before any poll saw it importing.
    const QString other =
        writeFile("other.zip", vorlen::test::makeZip({{"a.html", "<html></html>"}, {"../evil.txt", "x"}}));
    imports().tasks.first().status = 3;  // the finished one is not listed again as importing
    // Switched on before the drop so that the service runs this task itself and fails it.
    imports().autoRun = true;
    dropOn(zone, {other});
    // The service creates the task, then runs it on its next turn.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return imports().tasks.size() == 2 && !imports().tasks.first().message.isEmpty(); }, 15000));
    EXPECT_EQ(imports().tasks.first().message, "文件名不合法");
    // Off again, so that the status set by hand further down stays as set.
    imports().autoRun = false;
    vorlen::settings::ui::UploadProgressWidget* cell = nullptr;
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {
            const auto cells = page->list()->uploadCells();
            // Looked up on each try, because a redraw may replace the cell. Exactly one is
            // expected: the finished import no longer has an upload cell, only the failed one
            // does.
            cell = cells.size() == 1 ? cells.first() : nullptr;
            return cell && cell->cell() == UploadCell::failedWithDelete;
        },
        15000));
    EXPECT_EQ(cell->text(), "上传失败");
    EXPECT_TRUE(cell->deleteButton()->isVisible());
    const auto failedRows = logRows();
    // One row for the finished import and one for the failed one; deleting the failed row must
    // leave the other in the log.
    ASSERT_EQ(failedRows.size(), 2);
    press(cell->deleteButton());
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return c.localUploads().isEmpty(); }, 15000));
    EXPECT_EQ(logRows().size(), 1) << "the failed row leaves the log";

    // A slow list answer is never asked again before it comes.
    local::Behaviour slow;
    // Two seconds keep an answer out long enough for a second poll to show itself if one were
    // sent.
    slow.delayMs = 2000;
    service->setBehaviour("/v1/import", slow);
    // Watched over two whole slow answers: while one is out, at most that one reached the service.
    const auto asked = [&] { return service->requestsTo("/v1/import").size(); };
    size_t whileIdle = asked();  // the requests seen when none was last out
    // A poll may already be out when the watch begins; its answer then counts as the first of the
    // two.
    bool wasFetching = c.fetching();
    int answered = 0;
    size_t mostWhileOut = 0;
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {
            const bool fetching = c.fetching();
            if (fetching) {
                // Compares with the count from when nothing was out. If that was 10, one poll
                // under way makes 11 and a difference of 1, while an overlapping one would make 12
                // and a difference of 2.
                mostWhileOut = std::max(mostWhileOut, asked() - whileIdle);
            } else {
                whileIdle = asked();
                // An answer is the change from fetching to not fetching, so a long idle time is
                // not counted again on each look.
                answered += wasFetching ? 1 : 0;
            }
            wasFetching = fetching;
            return answered >= 2;
        },
        30000));
    EXPECT_LE(mostWhileOut, 1u) << "a poll was asked while the slow answer was out";
    service->clearBehaviours();

    // Sign-in empties the task list.
    imports().tasks.first().status = 1;
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c.importingTasks().size() == 1; }, 15000));
    shell->clearImportTasks();
    // Checked right after the call without running the event loop, since the next poll would list
    // the task again.
    EXPECT_TRUE(shell->session().controllers().find<ImportService>()->importTaskList().isEmpty());

    // After the page closes, no list request starts: the poll went with its controller.
    QPointer<vorlen::ImportController> controller(&c);
    press(page->findChild<vorlen::controls::TitleWidget*>()->backButton());
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return shell->homeWindow()->findChild<ImportPage*>("importPage") == nullptr; }, 15000));
    EXPECT_TRUE(controller.isNull()) << "nothing is left to poll";
    // The first settling lets a request sent before the page closed arrive and be counted; the
    // second gives a leftover poll the time to show up as a difference.
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    const size_t closedAt = service->requestsTo("/v1/import").size();
    ASSERT_TRUE(vorlen::test::settleWithService(*service));
    EXPECT_EQ(service->requestsTo("/v1/import").size(), closedAt);
}

TEST_F(ImportTest, RowsLeftByAnEarlierRunShowTheirStoredTransferAndACompletedOneCreatesItsTaskOnce) {
    ServedStorage storage(*service);
    // Without this the service would run the created task, and its row would move on while the
    // test looks at it.
    imports().autoRun = false;
    startWith();
    const QByteArray zip = vorlen::test::flomoFixture();
    // The row "done" claims a completed upload, so its object is put in storage under the path the
    // row names.
    service->state<local::TransferState>().objects.insert("test/import/done.zip", zip);
    // Writes the row an import leaves in the log. The id ties everything together: "done" gives
    // the name "done.zip" and the path "test/import/done.zip", and storedTask() uses the same id
    // and path.
    const auto logRow = [](const QString& id, const QString& hash) {
        vorlen::ImportListItem item;
        item.userId = 12;
        item.fileId = id;
        item.name = id + ".zip";
        item.hash = hash;
        item.path = "test/import/" + id + ".zip";
        item.size = 1000;
        item.source = 1;
        item.createdAt = "2026-01-05 09:03:07";
        item.updatedAt = item.createdAt;
        // The same for all three rows, so the differences on the page come from the stored
        // transfer and not from the log.
        item.uploadStatus = vorlen::FileUploadStatus::UPLOADING;
        ASSERT_TRUE(vorlen::db::ImportHelper().insertImportLog(item.toDBJson()).ok());
    };
    // Writes the transfer's own record for a row: how far the upload had come out of a total of
    // 1000.
    const auto storedTask = [](const QString& id, vorlen::UploadStatus status, qint64 progress) {
        vorlen::UploadTask t;
        t.id = id;
        t.url = "test/import/" + id + ".zip";
        t.path = "/file/" + id + ".zip";
        t.status = status;
        t.progress = progress;
        t.total = 1000;
        t.blockTypeName = "file";
        vorlen::UploadDatabaseHelper::instance().upsertTask(t.toJson());
    };
    logRow("done", md5Of(zip));
    storedTask("done", vorlen::UploadStatus::completed, 1000);
    logRow("gone101", QString(32, 'a'));
    // The two unfinished uploads stand on either side of a limit: with 101 of 1000 sent the row is
    // shown as failed with a delete button, with 100 it is still shown as uploading.
    storedTask("gone101", vorlen::UploadStatus::uploading, 101);
    logRow("run100", QString(32, 'b'));
    storedTask("run100", vorlen::UploadStatus::uploading, 100);

    // Opened after all rows are written, since the page picks up what an earlier run left when it
    // opens.
    ImportPage* page = openImport();
    ASSERT_NE(page, nullptr);
    // One task for three rows: only the completed upload asks the service for an import.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return imports().tasks.size() == 1; }, 15000));
    EXPECT_EQ(imports().tasks.first().body.value("hash").toString(), md5Of(zip));
    QHash<QString, vorlen::settings::ui::UploadProgressWidget*> cells;
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {
            // Collected from nothing on each try, as a redraw may have destroyed the cells found
            // before. Each cell is keyed by the file name shown beside it in the same row.
            cells.clear();
            const auto shown = page->list()->uploadCells();
            for (auto* cell : shown) {
                cells.insert(cell->parentWidget()->findChild<QLabel*>("importCell")->text(), cell);
            }
            return cells.contains("gone101.zip") && cells.contains("run100.zip");
        },
        15000));
    EXPECT_EQ(cells.value("gone101.zip")->cell(), UploadCell::failedWithDelete);
    // Asks whether the button would show if the page did, so the answer does not depend on the
    // page being on screen.
    EXPECT_TRUE(cells.value("gone101.zip")->deleteButton()->isVisibleTo(page));
    EXPECT_EQ(cells.value("run100.zip")->cell(), UploadCell::uploading);
    EXPECT_EQ(cells.value("run100.zip")->text(), "上传中");
    EXPECT_FALSE(cells.value("run100.zip")->deleteButton()->isVisibleTo(page));

    // Opened again, the completed row creates nothing more.
    press(page->findChild<vorlen::controls::TitleWidget*>()->backButton());
    // The old page must be gone first; otherwise the next lookup could find it instead of the new
    // one.
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return shell->homeWindow()->findChild<ImportPage*>("importPage") == nullptr; }, 15000));
    page = openImport();
    ASSERT_NE(page, nullptr);
    // Rows on the page show that the stored log was read again, so a second create request would
    // have had its cause by now.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !page->list()->uploadCells().isEmpty(); }, 15000));
    int creates = 0;
    for (const auto& r : service->requestsTo("/v1/import")) {
        // Polls use the same path with GET; a POST creates a task.
        creates += r.method == "POST";
    }
    EXPECT_EQ(creates, 1);
}

TEST(ImportFileHash, TheEventLoopAnswersWhileALargeFileIsHashed) {
    QTemporaryDir dir;
    QFile big(dir.filePath("big.zip"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Growing the file gives 200 MiB that read back as zeros, without the test having to write
    // them.
    ASSERT_TRUE(big.resize(200LL * 1024 * 1024));
    big.close();
    int ticks = 0;
    QTimer timer;
    // The timer belongs to this thread, so it ticks only while the event loop here is free to run.
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    std::optional<QString> hash;
    // Takes its inputs as parameters and captures nothing: parameters are kept in the coroutine's
    // own frame across the wait, while captures would stay in the lambda object. `out` points to a
    // local of the test, which must outlive the coroutine.
    auto hashing = [](QString path, std::optional<QString>* out) -> QCoro::Task<> {
        *out = co_await vorlen::ImportController::fileMd5(path);
    };
    QCoro::Task<> running = hashing(big.fileName(), &hash);
    // Waiting runs the event loop, which both lets the coroutine resume and gives the timer its
    // chance to tick.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return hash.has_value(); }, 60000));
    QCryptographicHash zeros(QCryptographicHash::Md5);
    const QByteArray chunk(1024 * 1024, '\0');
    // 200 chunks of 1 MiB make the same bytes as the file, so the expected hash is found without
    // reading the file.
    for (int i = 0; i < 200; ++i) {
        zeros.addData(chunk);
    }
    EXPECT_EQ(*hash, QString::fromLatin1(zeros.result().toHex()));
    // If the hash were worked out on this thread, the timer could hardly fire while it ran.
    EXPECT_GT(ticks, 2) << "the hash ran off the UI thread";
}

}  // namespace

namespace {

// The import page with a running and a finished import, and its flomo dialog: the dialog's card
// stands on its own fill over the dimmed window, its step pictures, upload mark and highlighted
// runs are drawn, and so are the sources' logos and the running import's bar; saved for review to
// $VORLEN_SCREENSHOT_DIR when set.
TEST_F(ImportTest, ScreenshotsOfTheImportPageAndItsDialog) {
    namespace shots = vorlen::test::shots;
    ServedStorage storage(*service);
    // The import has to stay unfinished, or there would be no progress bar left to picture.
    imports().autoRun = false;
    startWith();
    ImportPage* page = openImport();
    ASSERT_NE(page, nullptr);
    QWidget* home = shell->homeWindow();
    // Collected now and checked at the end, in the picture of the page without the dialog.
    const QList<QLabel*> logos = page->findChildren<QLabel*>("importLogo");
    ASSERT_EQ(logos.size(), 4);
    QWidget* zone = openDialog(page);
    ASSERT_NE(zone, nullptr);
    // The window must really be on screen before it is pictured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(zone->window()));
    {
        QWidget* frame = zone->window();
        QWidget* card = frame->findChild<QWidget*>("importDialog");
        ASSERT_NE(card, nullptr);
        // The dialog is a separate top-level window, so the two are put together into one picture;
        // the main window alone would not contain it.
        const QImage shot = shots::composed(home, frame);
        EXPECT_EQ(vorlen::test::emptyPictureLabels(frame), QStringList{}) << "the step pictures are set";
        const QRect cardAt = shots::regionOf(card, home, shot);
        ASSERT_GT(cardAt.left(), 8) << "the dialog stands inside the window";
        // The card is mostly its own white fill (under the dim it would be grey).
        EXPECT_GT(shots::shareNear(shot, cardAt, vorlen::Theme::current().colors.surface, 8), 0.5)
            << "the card's fill is painted";
        // Both step pictures are measured for ink, since a label can hold a picture and still
        // paint nothing visible.
        const QList<QLabel*> steps = frame->findChildren<QLabel*>("importStepPicture");
        ASSERT_EQ(steps.size(), 2);
        for (QLabel* step : steps) {
            const QRect at = shots::regionOf(step, home, shot);
            EXPECT_GT(shots::inkShare(shot, at), 0.02)
                << step->property("asset").toString().toStdString() << " is drawn";
        }
        EXPECT_GT(shots::inkShare(shot, shots::regionOf(zone, home, shot)), 0.01)
            << "the upload mark and text";
        auto* prompt = zone->findChild<QLabel*>("importDropPrompt");
        ASSERT_NE(prompt, nullptr);
        // Green ink: pixels clearly greener than they are red or blue (black and grey text has none).
        const auto greenPixels = [](const QImage& picture, QRect region) {
            // Brought to one known format first, so the loop reads the same kind of pixel whatever
            // the picture came as.
            const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
            int n = 0;
            // Cut to the picture, because reading a pixel outside the image is not valid.
            region = region.intersected(image.rect());
            for (int y = region.top(); y <= region.bottom(); ++y) {
                for (int x = region.left(); x <= region.right(); ++x) {
                    const QRgb c = image.pixel(x, y);
                    // The green value is compared with the larger of the other two: (40, 180, 90)
                    // gives 180 - 90 = 90 and counts, while a grey (120, 120, 120) gives 0 and
                    // does not.
                    n += qGreen(c) - std::max(qRed(c), qBlue(c)) > 24 ? 1 : 0;
                }
            }
            return n;
        };
        EXPECT_GT(greenPixels(shot, shots::regionOf(prompt, home, shot)), 60)
            << "the two ways are in the brand colour";
        ASSERT_TRUE(shots::saveForReview(shot, QStringLiteral("import_dialog.png")));
    }
    dropOn(zone, {zipPath});
    ASSERT_TRUE(waitToast("导入任务创建成功"));
    // The task must be listed as importing before its counts are changed, so that the bar exists
    // to be moved.
    ASSERT_TRUE(
        vorlen::test::waitUntil([&] { return page->controller().importingTasks().size() == 1; }, 15000));
    imports().tasks.first().total = 3;
    imports().tasks.first().completedTotal = 1;
    // Closed before the second picture, which shows the page by itself.
    zone->window()->close();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !zone->isVisible(); }, 15000));
    QProgressBar* bar = nullptr;
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] {
            bar = page->findChild<QProgressBar*>("importProgress");
            // 1 of 3 in whole thousandths is 333. Waiting for that value makes sure a poll has
            // brought the new counts, and the bar is looked up on each try because the row is
            // drawn again when they change.
            return bar && bar->value() == 333;
        },
        15000));
    const QImage pageShot = home->grab().toImage();
    EXPECT_EQ(vorlen::test::emptyPictureLabels(page), QStringList{});
    // The logos are the labels found before the dialog opened, so they must have outlived the
    // redraws of the import rows.
    for (QLabel* logo : logos) {
        EXPECT_GT(shots::inkShare(pageShot, shots::regionOf(logo, home, pageShot)), 0.02)
            << "logo at " << logo->mapTo(home, QPoint()).x() << "," << logo->mapTo(home, QPoint()).y();
    }
    EXPECT_GT(shots::inkShare(pageShot, shots::regionOf(bar, home, pageShot)), 0.1)
        << "the running import's bar is drawn";
    ASSERT_TRUE(shots::saveForReview(pageShot, QStringLiteral("import_page.png")));
}

}  // namespace
