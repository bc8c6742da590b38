#include "platform/font_folders.h"

#include <QDir>

namespace vorlen::platform {

QStringList systemFontFolders() {
    // fontconfig's default folders: the system's, the local administrator's and the user's.
    const QString home = QDir::homePath();
    return {QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts"),
            home + QStringLiteral("/.local/share/fonts"), home + QStringLiteral("/.fonts")};
}

}  // namespace vorlen::platform
