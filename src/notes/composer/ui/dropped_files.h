#pragma once

// The local files a drag carries, as the composer's bar and its input take them.

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace vorlen::notes::dropped {

/// The paths of the drag's local files (none when it carries no links or only remote ones).
inline QStringList localFiles(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) {
        return out;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            out.append(url.toLocalFile());
        }
    }
    return out;
}

}  // namespace vorlen::notes::dropped
