#include "foundation/ui/qt_file_dialog_service.h"

#include "foundation/ui/dialog_finished.h"

#include <QApplication>
#include <QFileDialog>

namespace vorlen {
namespace {

void configure(QFileDialog& dialog, const FileDialogRequest& request) {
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
    dialog->deleteLater();
    co_return files;
}

}  // namespace vorlen
