/*
 * Clears the web view's data folder and publishes its path through an environment variable.
 * `prepare` has to run before the web view runtime starts in this process, because the variable is
 * set only once the old folder is gone.
 */
#include "shell/web_view_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vorlen {

QString WebViewDataFolder::path(const QString& cacheRoot) {
    const QString root =
        cacheRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : cacheRoot;
    return root + QStringLiteral("/WebViewData");
}

Result<QString> WebViewDataFolder::prepare(const QString& cacheRoot) {
    const QString folder = path(cacheRoot);
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath())) {
        return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("the cache folder cannot be made"));
    }
    // Tested before `exists` and `isDir`, which both follow links: a dangling link would count as
    // missing, and a link to a folder would be handled as that folder.
    if (info.isSymLink()) {
        // Only the link is ours to delete, not what it points to.
        if (!QFile::remove(folder)) {
            return Result<QString>::failure(ErrorCode::kFile,
                                            QStringLiteral("the web view folder link stays"));
        }
    } else if (info.exists() && !(info.isDir() ? QDir(folder).removeRecursively() : QFile::remove(folder))) {
        return Result<QString>::failure(ErrorCode::kFile,
                                        QStringLiteral("the web view folder cannot be emptied"));
    }
    qputenv(kEnvironmentName.toLatin1().constData(), QFile::encodeName(folder));
    return Result<QString>::success(folder);
}

}  // namespace vorlen
