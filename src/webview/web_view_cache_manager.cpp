/*
 * Keeps one engine page, loaded with about:blank, and lends it to one owner at a time. Loading
 * needs both a preload request and a page factory, which may come in either order. A finished load
 * makes the page ready, acquiring it ends that state and releasing it restores it, with
 * readyChanged sent at each change.
 */
#include "webview/web_view_cache_manager.h"

#include "foundation/local_log.h"
#include "webview/web_engine_api.h"

#include <QPointer>

namespace vorlen::webview {

WebViewCacheManager::WebViewCacheManager(QObject* parent) : QObject(parent) {}

WebViewCacheManager::~WebViewCacheManager() = default;

void WebViewCacheManager::preloadWebView() {
    _requested = true;
    startPreload();
}

void WebViewCacheManager::engineReady(PageFactory make) {
    if (!_make) {
        _make = std::move(make);
    }
    startPreload();
}

void WebViewCacheManager::startPreload() {
    if (!_requested || !_make || _loading || _page) {
        return;
    }
    _loading = true;
    _page = _make();
    if (!_page) {
        LogUtils::w(QStringLiteral("WebView - 预加载失败: 无法创建页面"));
        _loading = false;
        return;
    }
    QPointer<WebViewCacheManager> self(this);
    WebEnginePage::Callbacks callbacks;
    callbacks.loadFinished = [self](bool ok, const QString& error) {
        if (!self || !self->_loading) {
            return;
        }
        self->_loading = false;
        if (!ok) {
            LogUtils::w(QStringLiteral("WebView - 预加载失败: ") + error);
            // Without a page, a later preloadWebView() or engineReady() can try again.
            self->_page.reset();
            return;
        }
        self->_page->setCallbacks({});
        self->setReady(true);
    };
    _page->setCallbacks(std::move(callbacks));
    _page->load(QUrl(QStringLiteral("about:blank")));
}

WebEnginePage* WebViewCacheManager::acquireWebView(const QObject* owner) {
    if (!_ready || !_page || !owner) {
        return nullptr;
    }
    // The owner is kept for comparison and is not called through.
    _owner = owner;
    setReady(false);
    return _page.get();
}

bool WebViewCacheManager::releaseWebView(const QObject* owner) {
    if (!owner || owner != _owner || !_page) {
        return false;
    }
    // Cleared before setReady(), because a slot on readyChanged may acquire the page at once and
    // its new owner must not be wiped.
    _owner = nullptr;
    _page->setCallbacks({});
    setReady(true);
    return true;
}

void WebViewCacheManager::setReady(bool ready) {
    if (_ready != ready) {
        _ready = ready;
        Q_EMIT readyChanged(ready);
    }
}

}  // namespace vorlen::webview
