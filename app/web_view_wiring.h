#pragma once

#include "models/content_bean.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen {

namespace webview {
class WebViewCacheManager;
class WebViewEventCenter;
class WebViewPage;
struct WebViewControllerDeps;
}  // namespace webview

/// The signed-in user as web pages are told of it ("token" included), absent without one.
[[nodiscard]] std::optional<QJsonObject> webViewUserInfo();

/// A window's web pages: the kept engine page, service pages over the window and a note's AI
/// read page, with the handlers' facts of this window.
class WindowWebViews final : public QObject {
    Q_OBJECT

public:
    /// `window` holds the pages; `events` is the window's event centre (asked as a page opens).
    WindowWebViews(QWidget* window, std::function<webview::WebViewEventCenter*()> events);
    ~WindowWebViews() override;

    /// The web views of `widget`'s window, made on first use; the window's event centre is the
    /// one the notes page's assistant tells its position.
    static WindowWebViews* of(QWidget* widget);

    webview::WebViewPage* show(const QUrl& url);
    /// The AI read page of `note` on the environment's web host.
    webview::WebViewPage* showAiRead(const ContentBean& note);
    /// Asks for the kept page; it is made once the first page has loaded the engine.
    void preload();
    /// "webviewClickEventUnFocus": the home composer's focus goes (false without a composer).
    void setComposerUnfocus(std::function<bool()> unfocus) { _unfocus = std::move(unfocus); }

    [[nodiscard]] webview::WebViewCacheManager* cache() const { return _cache; }

private:
    [[nodiscard]] webview::WebViewControllerDeps controllerDeps() const;

    QPointer<QWidget> _window;
    std::function<webview::WebViewEventCenter*()> _events;
    std::function<bool()> _unfocus;
    webview::WebViewCacheManager* _cache = nullptr;
};

}  // namespace vorlen
