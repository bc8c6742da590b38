#pragma once

#include "webview/vorlen_web_view_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {
class Environment;
}

namespace vorlen::webview {

class WebEnginePage;
class WebViewEventCenter;

/// A handler's end: a result for the page, or an error that reaches it with status 'fail'.
struct WebViewOutcome {
    bool ok = true;
    QJsonValue value;
    QString error;

    static WebViewOutcome success(QJsonValue v) { return {true, std::move(v), {}}; }
    static WebViewOutcome failure(QString e) { return {false, QJsonValue(), std::move(e)}; }
};

/// What the handlers reach outside the page. An unset function makes its handler fail.
struct WebViewControllerDeps {
    const Environment* environment = nullptr;
    WebViewEventCenter* events = nullptr;
    /// The signed-in user as pages see it (with "token"); absent when nobody is signed in.
    std::function<std::optional<QJsonObject>()> userInfo;
    std::function<QString()> deviceId;
    std::function<void()> closePage;
    std::function<void(const QUrl&)> openExternal;
    std::function<void()> startDragging;
    /// Takes the focus from the home composer; false when there is no composer.
    std::function<bool()> unfocusComposer;
    /// Plays `url` in a dialog over the page; false when the page is gone.
    std::function<bool(const QUrl&)> showVideo;
    std::function<QCoro::Task<std::optional<QString>>(QString path)> ossUrl;
    /// The note's local copy by unique id, absent when there is none.
    std::function<bool(const QString& uniqueId)> noteExists;
    /// Shows the detail of the local note over the page's window; false when the window has no
    /// detail to show it in.
    std::function<bool(const QString& uniqueId)> showNoteDetail;
    std::function<QCoro::Task<WebViewOutcome>(QString uniqueId)> showShareLink;
    std::function<void(const QString& uniqueId, const QString& fileId, const QByteArray& bytes)>
        noteSaveLocally;
    std::function<QCoro::Task<QJsonObject>(QJsonObject params)> downloadFile;
    std::function<QCoro::Task<QJsonObject>(QJsonObject params)> shareFile;
    std::function<QCoro::Task<QJsonObject>(QJsonObject params)> shareWithSystem;
    /// The page's context is gone (its view closed); handlers that need it fail.
    std::function<bool()> hasPageContext = [] { return true; };
};

/// The application's end of one page's bridge: answers the page's handler calls, sends the
/// callbacks and forwards the window's events into the page.
class WebViewController final : public QObject {
    Q_OBJECT

public:
    explicit WebViewController(WebViewControllerDeps deps, QObject* parent = nullptr);
    ~WebViewController() override;

    [[nodiscard]] QString controllerId() const { return _controllerId; }
    [[nodiscard]] WebEnginePage* page() const { return _page; }
    WebViewControllerDeps& deps() { return _deps; }

    /// The page's view exists: calls of `page` reach the handlers and events reach the page.
    void initWebViewController(WebEnginePage* page);
    /// The page's view went away: nothing more is sent into it.
    void forgetPage();
    /// The page's main frame started a new document. An answer to a call of the earlier
    /// document is dropped from then on: it never reaches the page shown now.
    void documentStarted() { ++_document; }
    /// A call as the channel delivers it; the answer goes back through the page's reply().
    void handleChannelCall(const QString& name, const QString& argsJson, qint64 channelId,
                           const QUrl& pageUrl);
    /// The bridge's steps for one call: parameters, handler, callback. Refused for a page the
    /// origin rule does not serve; the callback goes out only while the calling document is
    /// still the one shown.
    QCoro::Task<WebViewOutcome> handleJavaScriptCall(QString name, QJsonArray args, QUrl pageUrl);
    /// Logs whether the page's bridge objects exist; true when they do.
    QCoro::Task<bool> verifyVorlenObject();
    void dispatchDesktopAIBotPositionChangeEvent(const QJsonObject& data);

Q_SIGNALS:
    void injectionChecked(bool ok);

private:
    QCoro::Task<WebViewOutcome> runHandler(VorLenWebViewHandler handler, QJsonObject params);
    QCoro::Task<WebViewOutcome> navigateBack();
    WebViewOutcome getUserInfo(const QJsonObject& params);
    WebViewOutcome getDeviceAndPackage(const QJsonObject& params);
    WebViewOutcome setClipboardData(const QJsonObject& params);
    WebViewOutcome getClipboardData(const QJsonObject& params);
    WebViewOutcome openExternalLink(const QJsonObject& params);
    WebViewOutcome showVideoPlayDialog(const QJsonObject& params);
    WebViewOutcome noteSaveLocally(const QJsonObject& params);
    QCoro::Task<WebViewOutcome> getOssUrl(QJsonObject params);
    QCoro::Task<WebViewOutcome> showShareLink(QJsonObject params);
    QCoro::Task<QJsonObject> transfer(VorLenWebViewHandler handler, QJsonObject params);
    /// Evaluates `script` in the page; invalid when there is no page or the evaluation failed.
    QCoro::Task<QVariant> evaluate(QString script);

    WebViewControllerDeps _deps;
    QString _controllerId;
    WebEnginePage* _page = nullptr;
    /// Raised at every main-frame load start; a call remembers the one it came from.
    quint64 _document = 0;
};

}  // namespace vorlen::webview
