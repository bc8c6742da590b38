#include "foundation/ui/qt_file_dialog_service.h"

#include "foundation/ui/dialog_finished.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace vorlen {
namespace {

/// The folder of the last choice in this run; empty before the first.
QString& lastFolder() {
    static QString folder;
    return folder;
}

bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

/// The first that exists of: the folder last chosen, Documents, Desktop, home. Never the working
/// folder, which under a launcher is the program's own checkout or install folder.
QString startFolder() {
    if (isFolder(lastFolder())) {
        return lastFolder();
    }
    const QString home = QDir::homePath();
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Without a user folder of that kind the platform may answer the home folder itself.
        if (isFolder(folder) && QDir(folder) != QDir(home)) {
            return folder;
        }
    }
    return home;
}

void rememberChoice(const QStringList& files, FileDialogRequest::Mode mode) {
    if (files.isEmpty()) {
        return;
    }
    const QFileInfo chosen(files.constFirst());
    lastFolder() =
        mode == FileDialogRequest::Mode::Folder ? chosen.absoluteFilePath() : chosen.absolutePath();
}

void configure(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setDirectory(startFolder());
    using Mode = FileDialogRequest::Mode;
    switch (request.mode) {
        case Mode::OpenFile:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case Mode::OpenFiles:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case Mode::Folder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            break;
        case Mode::Save:
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // The caller asks about replacing with its own dialog.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            if (!request.suggestedName.isEmpty()) {
                dialog.selectFile(request.suggestedName);
            }
            break;
    }
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
    }
}

}  // namespace

QtFileDialogService::QtFileDialogService(QWidget* window, bool useNativeDialogs)
    : _window(window), _useNativeDialogs(useNativeDialogs) {}

QCoro::Task<QStringList> QtFileDialogService::run(FileDialogRequest request) {
    QWidget* parent = _window ? _window.data() : QApplication::activeWindow();
    QPointer<QFileDialog> dialog = new QFileDialog(parent, request.title);
    dialog->setOption(QFileDialog::DontUseNativeDialog, !_useNativeDialogs);
    configure(*dialog, request);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await DialogFinished(dialog);
    if (!dialog) {
        co_return QStringList{};
    }
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList{};
    rememberChoice(files, request.mode);
    dialog->deleteLater();
    co_return files;
}

}  // namespace vorlen
