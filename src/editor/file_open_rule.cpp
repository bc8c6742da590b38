/*
 * Decides from a lower-case extension whether a file is opened in its default program or revealed
 * in its folder.
 */
#include "editor/file_open_rule.h"

#include "platform/system_file_opener.h"

#include <QStringList>

namespace vorlen::editor {

QString FileOpenRule::extensionOf(const QString& name) {
    // "Report.Final.PDF" gives "pdf", "README" gives "readme" and "notes." gives an empty string.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? name.mid(dot + 1) : name).toLower();
}

bool FileOpenRule::opensDirectly(const QString& extension) {
    static const QStringList kOpenedDirectly = {QStringLiteral("ppt"), QStringLiteral("wps"),
                                                QStringLiteral("excel"), QStringLiteral("txt"),
                                                QStringLiteral("pdf")};
    // The comparison is case-sensitive, so pass what extensionOf returns; "PDF" would be revealed
    // instead of opened.
    return kOpenedDirectly.contains(extension);
}

void FileOpenRule::open(const QString& localPath, const QString& extension,
                        platform::SystemFileOpener* opener) {
    platform::SystemFileOpener& o = opener ? *opener : platform::SystemFileOpener::instance();
    if (opensDirectly(extension)) {
        o.openWithDefaultProgram(localPath);
    } else {
        o.revealInFolder(localPath);
    }
}

}  // namespace vorlen::editor
