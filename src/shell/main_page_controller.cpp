#include "shell/main_page_controller.h"

#include "foundation/local_log.h"
#include "foundation/remote_log/remote_error_model.h"

namespace vorlen {

void MainPageController::jumpToPage(int index) {
    if (index < 0 || index >= kMainPageCount) {
        LogUtils::w(QStringLiteral("jumpToPage: no main page %1").arg(index));
        return;
    }
    if (_views != 1) {
        // The page view shows the current index when it is built, so the jump is not lost.
        RemoteErrorModel::sendError(QStringLiteral("MainPageController"), QStringLiteral("jumpToPage"), {},
                                    QStringLiteral("pageController.positions.length 不等于1"));
    }
    if (_currentIndex != index) {
        _currentIndex = index;
        Q_EMIT currentIndexChanged(index);
    }
}

}  // namespace vorlen
