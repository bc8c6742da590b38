/*
 * Opens web pages over a window and gives them what they need from the rest of the program: user
 * data, local notes, signed storage addresses, sharing and video. Each window has one
 * WindowWebViews, found or made by of(), which owns the page cache. show() hands the page a
 * callback to controllerDeps(), which gathers the handlers from singletons and from the hooks the
 * notes page lends. The handlers can run long after that, so they hold the window and the hooks
 * through QPointer and check them on each call.
 */
#include "app/web_view_wiring.h"

#include "account/user_info.h"
#include "account/user_info_manager.h"
#include "controls/media/ui/video_preview_page.h"
#include "db/note_list_action_helper.h"
#include "foundation/environment.h"
#include "foundation/toast_util.h"
#include "foundation/vl_web_url.h"
#include "notes/utils/content_bean_ext.h"
#include "sharing/share_link_requests.h"
#include "sharing/ui/share_link_widget.h"
#include "sync/socket_servers.h"
#include "transfer/oss_token_manager.h"
#include "webview/ui/web_view_page.h"
#include "webview/web_view_address.h"
#include "webview/web_view_cache_manager.h"
#include "webview/web_view_controller.h"
#include "webview/web_view_event_center.h"

#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>

namespace vorlen {

namespace {

/// The local note of that unique id, append records included.
std::optional<ContentBean> localNote(const QString& uniqueId) {
    if (uniqueId.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<db::NoteListItem> item =
        db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId);
    return item ? db::NoteListActionHelper::toNote(*item) : std::nullopt;
}

// `path` is taken by value so that it lives in the coroutine frame until the signing has finished.
QCoro::Task<std::optional<QString>> signedStorageAddress(QString path) {
    auto signing = OssTokenManager::instance().getOssUrl(path);
    co_return co_await signing;
}

/// "showShareLink": an audio note opens the link dialog (true once it shows); any other note's
/// invitation is copied with its link (false when the server gives none).
QCoro::Task<webview::WebViewOutcome> shareNoteLink(QPointer<QWidget> window, sharing::ShareServices services,
                                                   QString uniqueId) {
    const std::optional<ContentBean> note = localNote(uniqueId);
    if (!note) {
        co_return webview::WebViewOutcome::failure(QStringLiteral("本地未找到对应笔记"));
    }
    // The pointer is null once the window has been destroyed. One check is enough, since nothing
    // after the await below touches the window.
    if (!window) {
        co_return webview::WebViewOutcome::failure(QStringLiteral("上下文异常"));
    }
    if (notes::ContentBeanExt::isAudioNote(*note)) {
        co_return webview::WebViewOutcome::success(
            sharing::showShareLinkDialog(window->window(), *note, services.link) != nullptr);
    }
    auto asking = sharing::ShareLinkRequests::getShareLink(uniqueId, true, false, services.link.client);
    const std::optional<QString> link = co_await asking;
    // A missing link is still a successful outcome, with the value false; failure is kept for a
    // missing note or window.
    if (!link || link->isEmpty()) {
        co_return webview::WebViewOutcome::success(false);
    }
    const QString name = services.link.userName ? services.link.userName() : QString();
    QGuiApplication::clipboard()->setText(sharing::ShareLinkRequests::invitationText(name, *link));
    ToastUtil::showToast(sharing::ShareHelper::kLinkCopied);
    co_return webview::WebViewOutcome::success(true);
}

}  // namespace

std::optional<QJsonObject> webViewUserInfo() {
    UserInfoManager& users = UserInfoManager::instance();
    const std::optional<UserInfo> info = users.getUserInfo();
    if (!info) {
        return std::nullopt;
    }
    const auto orNull = [](const auto& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    // Absent fields differ by key: the avatar and the two portrait flags become null, the texts an
    // empty string and the update time 0. The user id prefers the numeric form and otherwise
    // parses the text one, so "42" gives 42, while a missing or non-numeric id gives 0.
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

void installWebPageOpener() {
    vl_web_url::setWebPageOpener([](QObject* context, const QString& url) {
        // The context may be a plain QObject, so climb its parents to the nearest widget. If there
        // is none, the loop ends on null, of() returns null and no page opens.
        QObject* widget = context;
        while (widget && !widget->isWidgetType()) {
            widget = widget->parent();
        }
        if (WindowWebViews* views = WindowWebViews::of(static_cast<QWidget*>(widget))) {
            views->show(QUrl(url));
        }
    });
}

// The window is the QObject parent, so this object is deleted with it, and the cache in turn with
// this object.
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
    // Only direct children are searched: a dialog parented to this window may have a
    // WindowWebViews of its own, which a recursive search could return instead.
    if (auto* found = window->findChild<WindowWebViews*>(QString(), Qt::FindDirectChildrenOnly)) {
        return found;
    }
    // The new object belongs to the window, so callers must not delete it. The event centre is
    // searched for on each call, so one created later is still found.
    QPointer<QWidget> w(window);
    return new WindowWebViews(window, [w]() -> webview::WebViewEventCenter* {
        return w ? w->findChild<webview::WebViewEventCenter*>(QStringLiteral("webViewEventCenter")) : nullptr;
    });
}

webview::WebViewControllerDeps WindowWebViews::controllerDeps() const {
    webview::WebViewControllerDeps deps;
    deps.environment = &Environment::instance();
    // The event centre is looked up once, as the deps are built, whereas the user info and device
    // id below are read afresh on each call.
    deps.events = _events ? _events() : nullptr;
    deps.userInfo = [] { return webViewUserInfo(); };
    deps.deviceId = [] { return SocketServers::getDeviceId(); };
    deps.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    QPointer<QWidget> window = _window;
    deps.startDragging = [window] {
        // windowHandle() is null until the widget has a native window, and the system move needs
        // one.
        if (window && window->windowHandle()) {
            window->windowHandle()->startSystemMove();
        }
    };
    deps.noteExists = [](const QString& uniqueId) {
        return !uniqueId.isEmpty() &&
               db::NoteListActionHelper::instance().findNoteByUniqueId(uniqueId).has_value();
    };
    deps.ossUrl = [](QString path) { return signedStorageAddress(std::move(path)); };
    // The player of a given address over the window, above the page.
    deps.showVideo = [window](const QUrl& url) {
        return window && controls::VideoPreviewPage::showAddress(window->window(), url.toString(),
                                                                 controls::VideoPreviewDeps{}) != nullptr;
    };
    // What the notes page of this window lends: without the page these handlers fail.
    QPointer<NotesPageWebHooks> hooks = window ? window->findChild<NotesPageWebHooks*>() : nullptr;
    // Without hooks the deps go back with the handlers set so far, which do not need the notes
    // page; the note and composer handlers below stay empty.
    if (!hooks) {
        return deps;
    }
    // Checked again on each call, because the page may have been destroyed since the deps were
    // built; the answer is then false.
    deps.unfocusComposer = [hooks] { return hooks && hooks->unfocusComposer && hooks->unfocusComposer(); };
    // The save and share handlers are installed only if their hook is set at this moment. The
    // composer and detail handlers are always installed here and answer false when their hook is
    // empty.
    if (hooks->saveLocally) {
        deps.noteSaveLocally = [hooks](const QString& uniqueId, const QString& fileId,
                                       const QByteArray& bytes) {
            // The note is read again for each save; if it is no longer in the local store, nothing
            // is saved and nothing is reported.
            const std::optional<ContentBean> note = localNote(uniqueId);
            if (hooks && hooks->saveLocally && note) {
                hooks->saveLocally(*note, fileId, bytes);
            }
        };
    }
    deps.showNoteDetail = [hooks](const QString& uniqueId) {
        const std::optional<ContentBean> note = localNote(uniqueId);
        return hooks && hooks->showDetail && note && hooks->showDetail(*note);
    };
    if (hooks->share) {
        // share() is called once, here, and its services are kept in the handler, so every share
        // from this page uses the same set.
        deps.showShareLink = [window, services = hooks->share()](QString uniqueId) {
            return shareNoteLink(window, services, std::move(uniqueId));
        };
    }
    return deps;
}

webview::WebViewPage* WindowWebViews::show(const QUrl& url) {
    if (!_window) {
        return nullptr;
    }
    webview::WebViewPageDeps deps;
    deps.cache = _cache;
    // Captures `this`, so the callback may run only while this object lives. Gathering the deps
    // there, not here, lets them reflect the hooks and event centre present when the callback
    // runs.
    deps.controllerDeps = [this] { return controllerDeps(); };
    return webview::WebViewPage::show(_window->window(), url, std::move(deps));
}

webview::WebViewPage* WindowWebViews::showAiRead(const ContentBean& note) {
    // Going through show() gives this page the same cache and handlers, and null once the window
    // has gone.
    return show(QUrl(webview::WebViewAddress::buildWebViewUrl(note, QString(), Environment::instance())));
}

void WindowWebViews::preload() {
    _cache->preloadWebView();
}

}  // namespace vorlen
