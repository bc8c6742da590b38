/*
 * Decides under which folder the program keeps its data and media. Each root is worked out anew on
 * each call: the override if one is set, else the preferred folder, else the account's home, else
 * a folder under the temporary one. The override is shared by the whole process, so it should be
 * set before paths are taken; strings already handed out do not change.
 */
#include "foundation/data_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "foundation/local_log.h"
#include "platform/user_dirs.h"

namespace vorlen {

namespace {

QString& overrideRootRef() {
    static QString root;
    return root;
}

// Unset, blank and root folders are all refused, which sends resolved() on to its next choice.
bool usable(const std::optional<QString>& dir) {
    return dir.has_value() && !dir->trimmed().isEmpty() && !DataPaths::isRootPath(*dir);
}

QString fallbackHome() {
    if (auto account = platform::accountHomeDir(); usable(account)) {
        return QDir::cleanPath(*account);
    }
    // Last resort: a folder of this user under the temporary folder, never the root.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME", QStringLiteral("user"));
    }
    // With user "sam" and the temporary folder /tmp this gives /tmp/vorlen-sam.
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/vorlen-") + user);
}

QString resolved(const std::optional<QString>& preferred) {
    if (!overrideRootRef().isEmpty()) {
        return overrideRootRef();
    }
    if (usable(preferred)) {
        return QDir::cleanPath(*preferred);
    }
    return fallbackHome();
}

}  // namespace

bool DataPaths::isRootPath(const QString& path) {
    QString cleaned = path.trimmed();
    // With slashes unified, "C:\" becomes "C:/" and matches the drive pattern, as does a bare
    // "C:". The cleanPath() test catches roots in disguise such as "/x/..".
    cleaned.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression driveRoot(QStringLiteral("^[A-Za-z]:/?$"));
    return cleaned == QStringLiteral("/") || driveRoot.match(cleaned).hasMatch() ||
           QDir::cleanPath(cleaned) == QStringLiteral("/");
}

QString DataPaths::homeRoot() {
    const QString home = qEnvironmentVariable("HOME");
    return resolved(home.isEmpty() ? std::nullopt : std::optional<QString>(home));
}

QString DataPaths::userProfileRoot() {
    return resolved(platform::userProfileDir());
}

QString DataPaths::dataDir() {
    const QString dir = homeRoot() + QStringLiteral("/tavo");
    // The folder holds the stores and the key-value file: created for this user only.
    const bool made =
        QFileInfo(dir).isDir() ||
        (QDir().mkpath(homeRoot()) &&
         QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The path is returned even when creation failed, so callers must still handle errors on
    // opening files in it.
    if (!made) {
        LogUtils::w(QStringLiteral("DataPaths: cannot create the data folder"));
    }
    return dir;
}

QString DataPaths::mediaRoot(const QString& userId) {
    // Only builds the path; unlike dataDir() it creates nothing.
    return userProfileRoot() + QStringLiteral("/tavo/") + userId;
}

void DataPaths::setOverrideRoot(const QString& root) {
    overrideRootRef() = root.isEmpty() ? QString() : QDir::cleanPath(root);
}

QString DataPaths::overrideRoot() {
    return overrideRootRef();
}

}  // namespace vorlen
