/*
 * Checks what the file dialog service returns when its dialog is accepted, cancelled or destroyed
 * along with its window. Each test calls run, finds the resulting dialog among the application's
 * top-level widgets, ends it, and only then runs the task to collect the list of paths. A list
 * with the chosen path stands for success, an empty list for the other two endings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include "foundation/ui/qt_file_dialog_service.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// Polls for up to three seconds for a visible file dialog and returns null if none shows up.
QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    test::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    found = d;
                }
            }
            return found != nullptr;
        },
        3000);
    return found;
}

}  // namespace

TEST(QtFileDialogService, AcceptedDialogGivesTheChosenFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    // The file has to exist on disk, since a dialog in ExistingFile mode does not accept a name
    // that is missing.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QWidget window;
    window.resize(800, 600);
    window.show();
    QtFileDialogService service(&window, false);

    FileDialogRequest request;
    request.nameFilters = {"*.txt"};
    auto task = service.run(request);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(dialog->isModal());
    dialog->setDirectory(dir.path());
    dialog->selectFile(path);
    // The call is virtual, so it still runs QFileDialog's own accept with its check of the
    // selected name.
    static_cast<QDialog*>(dialog)->accept();  // public on QDialog
    EXPECT_EQ(test::runTask(std::move(task)), QStringList{path});
}

TEST(QtFileDialogService, SaveDialogIsTitledAndPrefilledAndCancelGivesNothing) {
    QWidget window;
    window.show();
    QtFileDialogService service(&window, false);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = "另存为";
    request.suggestedName = "note.pdf";
    auto task = service.run(request);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "另存为");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Fatal, because constFirst on an empty list is undefined.
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    // Only the ending is compared, as the dialog returns full paths that depend on the current
    // folder.
    EXPECT_TRUE(dialog->selectedFiles().constFirst().endsWith("note.pdf"));
    dialog->reject();
    EXPECT_EQ(test::runTask(std::move(task)), QStringList{});
}

// The task must complete although its dialog was destroyed rather than accepted or rejected;
// otherwise whoever awaits it would never continue.
TEST(QtFileDialogService, ClosingTheWindowUnderTheDialogGivesNothing) {
    auto window = std::make_unique<QWidget>();
    window->show();
    QtFileDialogService service(window.get(), false);
    auto task = service.run(FileDialogRequest{FileDialogRequest::Mode::Folder});
    ASSERT_NE(openDialog(), nullptr);
    window.reset();  // destroys the dialog with it
    EXPECT_EQ(test::runTask(std::move(task)), QStringList{});
}
