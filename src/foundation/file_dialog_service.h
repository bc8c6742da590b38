#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vorlen {

/// One request to the system's file dialogs.
struct FileDialogRequest {
    enum class Mode { OpenFile, OpenFiles, Folder, Save };
    Mode mode = Mode::OpenFile;
    /// Window title; empty for the platform's default.
    QString title;
    /// Name filters such as "*.pdf *.docx"; empty for any file.
    QStringList nameFilters;
    /// Pre-filled file name of a save dialog.
    QString suggestedName;
};

/// The system's file dialogs, implemented by the UI layer (QtFileDialogService) and installed
/// process-wide, so that controllers never include widgets. Tests install a fake.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;

    /// Shows the dialog and completes with the chosen paths in the dialog's order: one for
    /// OpenFile, Folder and Save, any number for OpenFiles, none when cancelled.
    virtual QCoro::Task<QStringList> run(FileDialogRequest request) = 0;

    /// The installed service, nullptr when none is installed.
    [[nodiscard]] static FileDialogService* instance();
    /// Installs `service` (not owned); nullptr removes it.
    static void setInstance(FileDialogService* service);
};

}  // namespace vorlen
