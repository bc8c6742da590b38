/*
 * Covers the main window with one web page and joins the engine page, the bridge controller and
 * the download manager. The constructor wires the download manager into the controller, builds the
 * error view and the spinner, and last attaches and loads an engine page, borrowed from the cache
 * or its own. From then on the engine's callbacks drive the state: a start clears the last error
 * and shows the spinner, a finish shows the error view or checks the bridge. Callbacks that reach
 * this widget hold a QPointer to it, as they can outlive it.
 */
#include "webview/ui/web_view_page.h"

#include "foundation/local_log.h"
#include "foundation/toast_notifier.h"
#include "foundation/ui/plain_text.h"
#include "webview/ui/web_engine_loader.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_cache_manager.h"
#include "webview/web_view_download_manager.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vorlen::webview {

// The engine is loaded before any widget is made, so a failure leaves nothing behind. The page
// deletes itself when closed, so a caller that keeps the pointer needs a QPointer.
WebViewPage* WebViewPage::show(QWidget* window, const QUrl& url, WebViewPageDeps deps) {
    if (!window || !WebEngineLoader::module()) {
        return nullptr;
    }
    auto* page = new WebViewPage(window, url, std::move(deps));
    // Qualified because the static show() of this class hides the one of QWidget.
    page->QWidget::show();
    page->raise();
    return page;
}

WebViewPage::WebViewPage(QWidget* window, QUrl url, WebViewPageDeps deps)
    : QWidget(window), _url(std::move(url)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("webViewPage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    setGeometry(window->rect());
    // The geometry is set by hand, with no layout of the window behind it, so the filter repeats
    // it at each resize.
    window->installEventFilter(this);

    // The handlers assigned below replace whatever the caller put in the same fields.
    WebViewControllerDeps controllerDeps =
        _deps.controllerDeps ? _deps.controllerDeps() : WebViewControllerDeps{};
    QPointer<WebViewPage> self(this);
    controllerDeps.closePage = [self] {
        if (self) {
            self->closePage();
        }
    };
    // A closing page counts as gone although the object lives on until its deferred deletion.
    controllerDeps.hasPageContext = [self] { return self && !self->_closing; };
    WebViewTransferUi ui;
    ui.showProgress = [self](const QString& title, std::function<void()> cancel) {
        if (self) {
            self->showProgress(title, std::move(cancel));
        }
    };
    ui.closeProgress = [self] {
        if (self) {
            self->closeProgress();
        }
    };
    // Uses the application's notifier instead of this widget, so a message still appears after the
    // page has closed.
    ui.snack = [](const QString& text) {
        if (ToastNotifier* toasts = ToastNotifier::instance()) {
            toasts->showToast(text, 2000, ToastPosition::Center);
        }
    };
    ui.pageShown = [self] { return self && !self->_closing; };
    _downloads = new WebViewDownloadManager(std::move(ui), this);
    QPointer<WebViewDownloadManager> downloads(_downloads);
    // The answer a bridge call gets when the download manager no longer exists, so that the script
    // receives a failure and not silence.
    const auto gone = [] {
        return QJsonObject{{QStringLiteral("success"), false},
                           {QStringLiteral("error"), QStringLiteral("上下文已失效")}};
    };
    // The outer lambda is no coroutine; it reads its captures before it returns the task. The
    // fallback takes its answer as a parameter because a parameter lives in the coroutine's frame,
    // while a capture would go with the temporary lambda.
    controllerDeps.downloadFile = [downloads, gone](QJsonObject params) -> QCoro::Task<QJsonObject> {
        return downloads ? downloads->handleDownloadFile(std::move(params))
                         : [](QJsonObject answer) -> QCoro::Task<QJsonObject> { co_return answer; }(gone());
    };
    controllerDeps.shareFile = [downloads, gone](QJsonObject params) -> QCoro::Task<QJsonObject> {
        return downloads ? downloads->handleShareFile(std::move(params))
                         : [](QJsonObject answer) -> QCoro::Task<QJsonObject> { co_return answer; }(gone());
    };
    controllerDeps.shareWithSystem = [downloads, gone](QJsonObject params) -> QCoro::Task<QJsonObject> {
        return downloads ? downloads->handleShareWithSystem(std::move(params))
                         : [](QJsonObject answer) -> QCoro::Task<QJsonObject> { co_return answer; }(gone());
    };
    _controller = std::make_unique<WebViewController>(std::move(controllerDeps));

    _stack = new QStackedLayout(this);
    // StackAll lets the error view and the web view be visible together, so hide(), show() and
    // raise() in the load handlers decide which one is seen.
    _stack->setStackingMode(QStackedLayout::StackAll);
    _errorView = new QWidget(this);
    _errorView->setObjectName(QStringLiteral("webViewError"));
    auto* column = new QVBoxLayout(_errorView);
    column->addStretch();
    auto* icon = plainLabel(QStringLiteral("⚠"), _errorView);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = plainLabel(QStringLiteral("页面加载失败"), _errorView);
    title->setObjectName(QStringLiteral("webViewErrorTitle"));
    title->setAlignment(Qt::AlignCenter);
    _errorText = plainLabel(_errorView);
    _errorText->setObjectName(QStringLiteral("webViewErrorMessage"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    auto* closeButton = new QPushButton(QStringLiteral("关闭页面"), _errorView);
    closeButton->setObjectName(QStringLiteral("webViewErrorClose"));
    connect(closeButton, &QPushButton::clicked, this, &WebViewPage::closePage);
    for (QWidget* w :
         {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(_errorText)}) {
        column->addWidget(w);
    }
    column->addWidget(closeButton, 0, Qt::AlignHCenter);
    column->addStretch();
    _errorView->hide();

    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("webViewLoading"));
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(48, 6);

    WebEngineModule* module = WebEngineLoader::module();
    if (_deps.cache && module) {
        // The cache is given the means to make a page before it is asked for one. When it has none
        // to lend, acquireWebView() gives null and the page makes its own below.
        _deps.cache->engineReady([module] { return module->createPage(); });
        _cached = _deps.cache->acquireWebView(this);
    }
    if (_cached) {
        _firstLoadOfReuse = true;
        // Attached before load(), so that the first loadStarted already finds its callback.
        attach(_cached);
        _cached->load(_url);
    } else if (module) {
        _own = module->createPage();
        attach(_own.get());
        _own->load(_url);
    } else {
        // Reached when the constructor is used directly and the engine cannot load; show() returns
        // earlier in that case. There is then neither an engine page nor a view.
        showError(WebEngineLoader::lastError());
    }
}

// Cuts the ties before anything is destroyed: the QPointers in the callbacks are still set while
// this body runs, and a borrowed engine page lives on after it, so its callbacks have to be
// emptied here.
WebViewPage::~WebViewPage() {
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
    }
    _controller->forgetPage();
    if (WebEnginePage* page = enginePage()) {
        page->setCallbacks({});
    }
    // The view goes before the page it shows.
    delete _view;
    _view = nullptr;
    // A borrowed page is handed back under the same key, `this`, that acquired it, and is not
    // deleted here.
    if (_cached && _deps.cache) {
        _deps.cache->releaseWebView(this);
    }
    _own.reset();
}

// At most one of the two is set; null when the engine could not load.
WebEnginePage* WebViewPage::enginePage() const {
    return _cached ? _cached : _own.get();
}

void WebViewPage::attach(WebEnginePage* page) {
    QPointer<WebViewPage> self(this);
    WebEnginePage::Callbacks callbacks;
    callbacks.loadStarted = [self] {
        if (self) {
            self->onLoadStarted();
        }
    };
    callbacks.loadFinished = [self](bool ok, const QString& error) {
        if (self) {
            self->onLoadFinished(ok, error);
        }
    };
    callbacks.console = [self](int level, const QString& message) {
        // The log takes the first 200 characters and is written even when the page is gone; the
        // signal carries the whole message.
        LogUtils::d(QStringLiteral("WebView Console [%1]: %2").arg(level).arg(message.left(200)));
        if (self) {
            Q_EMIT self->consoleMessage(level, message);
        }
    };
    callbacks.call = [self](const QString& name, const QString& args, qint64 id, const QUrl& pageUrl) {
        if (self) {
            self->_controller->handleChannelCall(name, args, id, pageUrl);
        }
    };
    page->setCallbacks(std::move(callbacks));
    _view = page->createView(this);
    _view->setObjectName(QStringLiteral("webViewView"));
    _stack->addWidget(_errorView);
    _stack->addWidget(_view);
    // Comes before the constructor's load(), so the controller has its page when the first
    // document starts.
    _controller->initWebViewController(page);
    // The spinner is outside the stack, so it has to be lifted above the view just added.
    _spinner->raise();
}

// Runs for later navigations too, yet `_url` stays the address the page was opened with, and that
// is the one logged, without its query.
void WebViewPage::onLoadStarted() {
    _controller->documentStarted();
    LogUtils::i(QStringLiteral("WebView 开始加载: ") + _url.toString(QUrl::RemoveQuery));
    // Cleared before setLoading(), which keeps the spinner hidden while `_failed` is set.
    _failed = false;
    _errorMessage.clear();
    _errorView->hide();
    if (_view) {
        _view->show();
    }
    setLoading(true);
}

void WebViewPage::onLoadFinished(bool ok, const QString& error) {
    LogUtils::i(QStringLiteral("WebView 加载完成: ") + _url.toString(QUrl::RemoveQuery));
    if (!ok) {
        LogUtils::w(QStringLiteral("WebView 接收错误: ") + error);
        showError(QStringLiteral("接收错误: ") + error);
        return;
    }
    // A failed load returns above and leaves the flag set, so the history is cleared by the first
    // load that succeeds.
    if (_firstLoadOfReuse && _cached) {
        // The kept page's earlier addresses are not this page's history.
        _firstLoadOfReuse = false;
        _cached->clearHistory();
    }
    _failed = false;
    _errorMessage.clear();
    setLoading(false);
    // Started but not awaited: the outcome of the check does not change the load state.
    auto checking = _controller->verifyVorlenObject();
    Q_UNUSED(checking);
}

// The spinner is updated at each call, the signal sent only on a change. As `_loading` begins as
// true, the first load's start emits nothing and the first signal is loadingChanged(false).
void WebViewPage::setLoading(bool loading) {
    _spinner->setVisible(loading && !_failed);
    if (_loading != loading) {
        _loading = loading;
        Q_EMIT loadingChanged(loading);
    }
}

void WebViewPage::showError(const QString& message) {
    _failed = true;
    _errorMessage = message;
    _errorText->setText(message);
    // There is no view yet when the constructor reports that the engine is missing.
    if (_view) {
        _view->hide();
    }
    _errorView->show();
    _errorView->raise();
    setLoading(false);
}

// Closes an earlier dialog first, so at most one is tracked in `_progress`.
void WebViewPage::showProgress(const QString& title, std::function<void()> cancel) {
    closeProgress();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("progress_dialog"));
    dialog->setModal(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    auto* titleLabel = plainLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("progressTitle"));
    // Starts from the manager's current progress, which need not be zero when the dialog opens.
    auto* percent = plainLabel(WebViewDownloadManager::percentText(_downloads->progress()), dialog);
    percent->setObjectName(QStringLiteral("progressPercent"));
    row->addWidget(titleLabel);
    row->addStretch();
    row->addWidget(percent);
    column->addLayout(row);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), dialog);
    cancelButton->setObjectName(QStringLiteral("progressCancel"));
    cancelButton->setFlat(true);
    column->addWidget(cancelButton, 0, Qt::AlignRight);
    // The label is the connection's context object, so updates stop when the dialog is destroyed.
    connect(_downloads, &WebViewDownloadManager::progressChanged, percent,
            [percent](double progress) { percent->setText(WebViewDownloadManager::percentText(progress)); });
    // Only asks for the cancellation; the dialog stays until closeProgress() is called.
    connect(cancelButton, &QPushButton::clicked, dialog, [cancel = std::move(cancel)] {
        if (cancel) {
            cancel();
        }
    });
    // Back (Escape) does not close it: only the transfer's end or "取消" does.
    dialog->installEventFilter(this);
    _progress = dialog;
    dialog->show();
}

void WebViewPage::closeProgress() {
    if (_progress) {
        _progress->removeEventFilter(this);
        // Closing also deletes the dialog through WA_DeleteOnClose. The pointer is dropped at once
        // so that a new dialog can take its place.
        _progress->close();
        _progress = nullptr;
    }
}

// `_closing` lets this run once: a second request from the script or the button emits no second
// closed().
void WebViewPage::closePage() {
    if (_closing) {
        return;
    }
    _closing = true;
    // The destructor calls this again, so forgetPage() has to bear being called twice.
    _controller->forgetPage();
    Q_EMIT closed();
    hide();
    // Deferred because the call can come from a bridge handler still running inside the controller
    // this page owns.
    deleteLater();
}

// Serves two watched objects, the progress dialog and the parent window.
bool WebViewPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _progress && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Swallowed here, so QDialog never sees the key and does not reject itself.
        return true;
    }
    // Not consumed: the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::webview
