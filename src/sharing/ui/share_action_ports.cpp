/*
 * Answers the "share" action of a note's menu by opening the share picture dialog, and passes
 * other actions along to the next port, with false as the answer when there is none.
 */
#include "sharing/ui/share_action_ports.h"

#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::sharing {

ShareActionPorts::ShareActionPorts(ShareServices services, std::function<QWidget*()> host,
                                   notes::NoteActionPorts* next)
    : _services(std::move(services)), _host(std::move(host)), _next(next) {}

QCoro::Task<bool> ShareActionPorts::run(QString value, ContentBean note, notes::ActionArgs args) {
    if (value == QLatin1String("share")) {
        // The click is reported before the host is looked up, so it is counted even when no dialog
        // can open.
        SendPointManager::sendPointActionType(PointActionType::clickShare, _services.page.client);
        QWidget* host = _host ? _host() : nullptr;
        if (!host) {
            co_return false;
        }
        // The menu's action ends as the dialog opens.
        ShareHelper::showSharePage(note, host->window(), _services);
        co_return false;
    }
    if (_next) {
        co_return co_await _next->run(std::move(value), std::move(note), std::move(args));
    }
    co_return false;
}

}  // namespace vorlen::sharing
