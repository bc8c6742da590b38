#include "app/web_view_wiring.h"

#include "account/user_info.h"
#include "account/user_info_manager.h"
#include "db/note_list_action_helper.h"
#include "foundation/environment.h"
#include "sync/socket_servers.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_view_address.h"
#include "webview/web_view_cache_manager.h"
#include "webview/web_view_controller.h"
#include "webview/web_view_event_center.h"

#include <QCursor>
#include <QDesktopServices>
#include <QWindow>

namespace vorlen {

std::optional<QJsonObject> webViewUserInfo() {
    UserInfoManager& users = UserInfoManager::instance();
    const std::optional<UserInfo> info = users.getUserInfo();
    if (!info) {
        return std::nullopt;
    }
    const auto orNull = [](const auto& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{
        {QStringLiteral("avatar"), orNull(info->avatar())},
        {QStringLiteral("is_fill_portrait"), orNull(info->isFillPortrait())},
        {QStringLiteral("is_show_portrait"), orNull(info->isShowPortrait())},
        {QStringLiteral("namespace"), info->nameSpace().value_or(QString())},
        {QStringLiteral("phone"), QString()},
        {QStringLiteral("user_id"),
         info->userIdNumber().value_or(info->userId().value_or(QString()).toLongLong())},
        {QStringLiteral("user_name"), info->username().value_or(QString())},
        {QStringLiteral("token"), users.getToken()},
        {QStringLiteral("register_time"), info->registerTime().value_or(QString())},
        {QStringLiteral("update_time"), info->lastUpdateTime().value_or(0)},
    };
}

WindowWebViews::WindowWebViews(QWidget* window, std::function<webview::WebViewEventCenter*()> events)
    : QObject(window),
      _window(window),
      _events(std::move(events)),
      _cache(new webview::WebViewCacheManager(this)) {
    _cache->setObjectName(QStringLiteral("webViewCache"));
}

WindowWebViews::~WindowWebViews() = default;

WindowWebViews* WindowWebViews::of(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    if (auto* found = window->findChild<WindowWebViews*>(QString(), Qt::FindDirectChildrenOnly)) {
        return found;
    }
    QPointer<QWidget> w(window);
    return new WindowWebViews(window, [w]() -> webview::WebViewEventCenter* {
        return w ? w->findChild<webview::WebViewEventCenter*>(QStringLiteral("webViewEventCenter")) : nullptr;
    });
}

webview::WebViewControllerDeps WindowWebViews::controllerDeps() const {
    webview::WebViewControllerDeps deps;
    deps.environment = &Environment::instance();
    deps.events = _events ? _events() : nullptr;
    deps.userInfo = [] { return webViewUserInfo(); };
    deps.deviceId = [] { return SocketServers::getDeviceId(); };
    deps.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    QPointer<QWidget> window = _window;
    deps.startDragging = [window] {
        if (window && window->windowHandle()) {
            window->windowHandle()->startSystemMove();
        }
    };
    deps.unfocusComposer = _unfocus;
    deps.noteExists = [](const QString& uniqueId) {
        return !uniqueId.isEmpty() &&
               db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId).has_value();
    };
    return deps;
}

webview::WebViewPage* WindowWebViews::show(const QUrl& url) {
    if (!_window) {
        return nullptr;
    }
    webview::WebViewPageDeps deps;
    deps.cache = _cache;
    deps.controllerDeps = [this] { return controllerDeps(); };
    return webview::WebViewPage::show(_window->window(), url, std::move(deps));
}

webview::WebViewPage* WindowWebViews::showAiRead(const ContentBean& note) {
    return show(QUrl(webview::WebViewAddress::buildWebViewUrl(note, QString(), Environment::instance())));
}

void WindowWebViews::preload() {
    _cache->preloadWebView();
}

}  // namespace vorlen
