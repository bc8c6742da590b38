#pragma once

#include "models/content_bean.h"
#include "sharing/ui/share_helper.h"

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

/// What the notes page lends the web pages of its window: the home composer's focus
/// ("webviewClickEventUnFocus"), its list's attachment save ("noteSaveLocally"), the share
/// dialogs' services ("showShareLink") and the note detail ("showNoteInfo"). A child of the page; the
/// window's web views find it as a page opens.
class NotesPageWebHooks final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Takes the focus from the composer's editor; false when the composer has gone.
    std::function<bool()> unfocusComposer;
    /// Starts the save of the note's picture or first attachment into a folder the user picks.
    std::function<void(const ContentBean& note, const QString& fileId, const QByteArray& bytes)> saveLocally;
    std::function<sharing::ShareServices()> share;
    /// Opens the note's detail dialog over the window ("showNoteInfo"); false without the page.
    std::function<bool(const ContentBean& note)> showDetail;
};

/// Makes `vl_web_url::skipWeb` open its pages over the context's window.
void installWebPageOpener();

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

    [[nodiscard]] webview::WebViewCacheManager* cache() const { return _cache; }

private:
    [[nodiscard]] webview::WebViewControllerDeps controllerDeps() const;

    QPointer<QWidget> _window;
    std::function<webview::WebViewEventCenter*()> _events;
    webview::WebViewCacheManager* _cache = nullptr;
};

}  // namespace vorlen
