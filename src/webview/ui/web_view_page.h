#pragma once

#include "webview/web_view_controller.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace vorlen::webview {

class WebEnginePage;
class WebViewCacheManager;
class WebViewDownloadManager;

struct WebViewPageDeps {
    WebViewCacheManager* cache = nullptr;
    /// The handlers' facts of the window; the page adds its own closing.
    std::function<WebViewControllerDeps()> controllerDeps;
};

/// One service web page over the whole main window, with the bridge to the application. It
/// takes the window's kept engine page when that is free, else makes its own.
class WebViewPage final : public QWidget {
    Q_OBJECT

public:
    /// Opens `url` as a full-window child of `window`; nullptr when the engine cannot load.
    static WebViewPage* show(QWidget* window, const QUrl& url, WebViewPageDeps deps);

    WebViewPage(QWidget* window, QUrl url, WebViewPageDeps deps);
    ~WebViewPage() override;

    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] bool hasFailed() const { return _failed; }
    [[nodiscard]] QString errorMessage() const { return _errorMessage; }
    [[nodiscard]] bool usesCachedView() const { return _cached != nullptr; }
    [[nodiscard]] WebViewController* controller() const { return _controller.get(); }
    [[nodiscard]] WebEnginePage* enginePage() const;
    [[nodiscard]] WebViewDownloadManager* downloads() const { return _downloads; }
    /// Closes the page (the handlers' "closeWebview" and "navigateBack" come here too).
    void closePage();

Q_SIGNALS:
    void loadingChanged(bool loading);
    void consoleMessage(int level, const QString& message);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(WebEnginePage* page);
    void onLoadStarted();
    void onLoadFinished(bool ok, const QString& error);
    void setLoading(bool loading);
    void showError(const QString& message);
    void showProgress(const QString& title, std::function<void()> cancel);
    void closeProgress();

    QUrl _url;
    WebViewPageDeps _deps;
    std::unique_ptr<WebViewController> _controller;
    std::unique_ptr<WebEnginePage> _own;
    WebEnginePage* _cached = nullptr;
    bool _firstLoadOfReuse = false;
    bool _loading = true;
    bool _failed = false;
    bool _closing = false;
    QString _errorMessage;
    QStackedLayout* _stack = nullptr;
    QWidget* _view = nullptr;
    QWidget* _errorView = nullptr;
    QLabel* _errorText = nullptr;
    QProgressBar* _spinner = nullptr;
    WebViewDownloadManager* _downloads = nullptr;
    QPointer<QWidget> _progress;
};

}  // namespace vorlen::webview
