#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace vorlen::webview {

class WebEnginePage;

/// The window's one kept page of the engine, so that a page after the first opens without
/// starting a page of the engine. The engine is loaded by the first web page, never by the
/// preload: a preload asked for earlier waits for it.
class WebViewCacheManager final : public QObject {
    Q_OBJECT

public:
    using PageFactory = std::function<std::unique_ptr<WebEnginePage>()>;

    explicit WebViewCacheManager(QObject* parent = nullptr);
    ~WebViewCacheManager() override;

    /// Asks for the kept page; it is made once the engine is there (at once when it already is).
    void preloadWebView();
    /// The engine is loaded: a preload asked for starts now.
    void engineReady(PageFactory make);
    [[nodiscard]] bool isReady() const { return _ready; }
    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] bool isTaken() const { return _owner != nullptr; }
    /// The kept page when it is free; `owner` then holds it until it releases it.
    [[nodiscard]] WebEnginePage* acquireWebView(const QObject* owner);
    /// Gives the page back; only its owner can. True when it was given back.
    bool releaseWebView(const QObject* owner);

Q_SIGNALS:
    void readyChanged(bool ready);

private:
    void startPreload();
    void setReady(bool ready);

    std::unique_ptr<WebEnginePage> _page;
    PageFactory _make;
    bool _requested = false;
    bool _loading = false;
    bool _ready = false;
    const QObject* _owner = nullptr;
};

}  // namespace vorlen::webview
