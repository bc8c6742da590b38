/*
 * Carries out two actions of the media blocks, through the page's callback when it is set and
 * otherwise through the application's shared sender or link opener.
 */
#include "controls/media/media_block_deps.h"

#include "controls/media/media_local_files.h"
#include "editor/link_opener.h"
#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::controls {

void MediaBlockDeps::point(PointActionType type) const {
    if (sendPoint) {
        sendPoint(type);
    } else {
        SendPointManager::sendPointActionType(type);
    }
}

bool MediaBlockDeps::openWebAddress(const QString& url) const {
    // Checked before either route, so a refused address reaches neither.
    if (!media_local_files::isWebAddress(url)) {
        return false;
    }
    if (openUrl) {
        openUrl(QUrl(url));
    } else {
        editor::LinkOpener::instance().open(QUrl(url));
    }
    return true;
}

}  // namespace vorlen::controls
