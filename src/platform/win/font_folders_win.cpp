/*
 * Lists the Windows font folder first, then the user's own when LOCALAPPDATA is set, without
 * checking that they exist.
 */
#include "platform/font_folders.h"

#include <QDir>

namespace vorlen::platform {

QStringList systemFontFolders() {
    QString windows = qEnvironmentVariable("WINDIR");
    // An unset variable also reads as empty.
    if (windows.isEmpty()) {
        windows = QStringLiteral("C:\\Windows");
    }
    QStringList folders{QDir(windows).filePath(QStringLiteral("Fonts"))};
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty()) {
        folders << QDir(local).filePath(QStringLiteral("Microsoft/Windows/Fonts"));
    }
    return folders;
}

}  // namespace vorlen::platform
