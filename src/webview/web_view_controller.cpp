/*
 * Answers the calls a web page makes through the engine's channel and sends events into the page.
 * handleChannelCall() parses a call, handleJavaScriptCall() checks the page's address and the
 * handler's name, and runHandler() does the work. The outcome returns as the channel's reply and,
 * when the page gave a callback id, first as a script run in the page. The page can be forgotten
 * or show another document while a handler is suspended, so both are looked at again after a wait.
 * Note, window and file work is passed to functions in the deps.
 */
#include "webview/web_view_controller.h"

#include "foundation/app_globals.h"
#include "foundation/environment.h"
#include "foundation/local_log.h"
#include "webview/web_engine_api.h"
#include "webview/web_view_address.h"
#include "webview/web_view_event_center.h"
#include "webview/web_view_utils.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPromise>

#include <qcorofuture.h>
#include <qcorotimer.h>

#include <chrono>
#include <exception>

namespace vorlen::webview {
namespace {

const QString kPositionEvent = QStringLiteral("desktopAIBotPositionChange");

QString nextControllerId() {
    // Creation time in milliseconds, kept unique so that one page never removes another's listeners.
    static qint64 last = 0;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Two controllers made in millisecond 1000 get "1000" and "1001". A clock that is set back
    // also continues from the last number.
    if (now <= last) {
        now = last + 1;
    }
    last = now;
    return QString::number(now);
}

QString paramsForLog(const QJsonObject& params) {
    return WebViewUtils::forLog(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)));
}

void logEntry(const QString& action, const QJsonObject& params) {
    LogUtils::i(QStringLiteral("网页 - JS调用: ") + action + QStringLiteral(", 参数: ") +
                paramsForLog(params));
}

/// A text parameter: absent (or null) is none, another JSON kind is a type error.
struct TextParam {
    // At most one of the two fields is filled. Both empty means the key was absent or null, which
    // callers treat as a missing value and not as a type error.
    std::optional<QString> value;
    QString typeError;
};

TextParam textParam(const QJsonObject& params, const QString& key) {
    const QJsonValue v = params.value(key);
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    if (!v.isString()) {
        return {std::nullopt, QStringLiteral("类型错误: \"%1\" 不是文本").arg(key)};
    }
    return {v.toString(), {}};
}

}  // namespace

WebViewController::WebViewController(WebViewControllerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _controllerId(nextControllerId()) {
    // The window's event centre may go first when the window closes.
    if (_deps.events) {
        // Once the pointer is cleared, the destructor skips the removal of listeners and
        // getDeviceAndPackage() reports "right" as the position.
        connect(_deps.events, &QObject::destroyed, this, [this] { _deps.events = nullptr; });
    }
}

WebViewController::~WebViewController() {
    if (_deps.events) {
        _deps.events->removeControllerListeners(_controllerId);
    }
}

void WebViewController::initWebViewController(WebEnginePage* page) {
    _page = page;
    // This loop just logs the names. A call is matched to its handler when it arrives, through
    // handlerFromName().
    for (const QString& name : VorLenWebViewConfig::handlerNames()) {
        LogUtils::d(QStringLiteral("网页 - 注册 JS 处理器: ") + name);
    }
    if (!_deps.events) {
        return;
    }
    LogUtils::i(QStringLiteral("网页 - 注册到事件中心，控制器ID: ") + _controllerId);
    // Without this, a second call for a new page would leave two listeners under the id, and the
    // page would get each position change twice.
    _deps.events->removeControllerListeners(_controllerId);
    QPointer<WebViewController> self(this);
    _deps.events->addEventListener(
        kPositionEvent,
        [self](const QJsonObject& data) {
            if (self) {
                self->dispatchDesktopAIBotPositionChangeEvent(data);
            }
        },
        _controllerId);
}

// From here on replies, scripts and position events are dropped quietly, while handlers already
// running continue to their end.
void WebViewController::forgetPage() {
    _page = nullptr;
}

void WebViewController::handleChannelCall(const QString& name, const QString& argsJson, qint64 channelId,
                                          const QUrl& pageUrl) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(argsJson.toUtf8(), &error);
    WebEnginePage* page = _page;
    // Empty text fails to parse and "{}" parses but is no list; both are answered with an error
    // here, before a handler is looked up.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        if (page) {
            page->reply(channelId, false,
                        WebViewUtils::jsonStringify(
                            QJsonObject{{QStringLiteral("error"), QStringLiteral("参数不是列表")}}));
        }
        return;
    }
    QPointer<WebViewController> self(this);
    // The lambda captures nothing on purpose: captures live in the closure, which is gone once
    // this function returns, while parameters taken by value are kept in the coroutine's frame
    // across its waits.
    auto answer = [](QPointer<WebViewController> self, QString name, QJsonArray args, qint64 id, QUrl url,
                     quint64 document) -> QCoro::Task<> {
        WebViewOutcome outcome = co_await self->handleJavaScriptCall(name, args, url);
        // The handler may have waited long enough for the controller to be destroyed or its page
        // forgotten; then there is nobody left to answer.
        if (!self || !self->_page) {
            co_return;
        }
        // Channel ids restart with every document: an old answer would settle the new one's call.
        if (self->_document != document) {
            LogUtils::w(QStringLiteral("网页 - 页面已更换，丢弃应答: ") + name);
            co_return;
        }
        const QJsonValue json =
            outcome.ok ? outcome.value : QJsonObject{{QStringLiteral("error"), outcome.error}};
        self->_page->reply(id, outcome.ok, WebViewUtils::jsonStringify(json));
    };
    // The task is not kept, as a QCoro coroutine runs on after its task object is dropped. The
    // document number is read now, so it belongs to the document that made the call.
    answer(self, name, doc.array(), channelId, pageUrl, _document);
}

QCoro::Task<WebViewOutcome> WebViewController::handleJavaScriptCall(QString name, QJsonArray args,
                                                                    QUrl pageUrl) {
    LogUtils::i(QStringLiteral("收到 JavaScript 调用: ") + name + QStringLiteral(", 参数: ") +
                WebViewUtils::forLog(QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))));
    QJsonObject params;
    if (!args.isEmpty()) {
        // Only the first argument counts: [{"a":1}, 2] runs with {"a":1}, and an empty list runs
        // with an empty object. A first argument of another kind ends the call here without a
        // callback, since a callback id could only have come from that object.
        if (!args.first().isObject()) {
            co_return WebViewOutcome::failure(QStringLiteral("参数必须是对象"));
        }
        params = args.first().toObject();
    }
    // Read before the checks below, so a refused or unknown call still gets its "fail" callback
    // besides the channel's error.
    const std::optional<qint64> callbackId = WebViewUtils::callbackId(params);
    const std::optional<VorLenWebViewHandler> handler = VorLenWebViewConfig::handlerFromName(name);
    const quint64 document = _document;
    QPointer<WebViewController> self(this);
    WebViewOutcome outcome;
    // The page is checked before the name, so a page without access gets the same refusal whether
    // or not the handler exists. With no environment set, the call is refused too.
    if (!_deps.environment || !WebViewAddress::isServedPage(pageUrl, *_deps.environment)) {
        // The query is left out of the log; it can hold note ids such as the "uniqueId" that
        // buildWebViewUrl() adds.
        LogUtils::w(QStringLiteral("网页 - 拒绝调用: ") + name + QStringLiteral(", 页面: ") +
                    WebViewUtils::forLog(pageUrl.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        outcome = WebViewOutcome::failure(QStringLiteral("页面无权调用: ") + name);
    } else if (!handler) {
        outcome = WebViewOutcome::failure(QStringLiteral("未知的处理器: ") + name);
    } else {
        // An exception thrown in a handler, also after a wait, comes out of the co_await and
        // becomes an ordinary failure, so the page still gets its callback and reply.
        try {
            auto running = runHandler(*handler, params);
            outcome = co_await running;
        } catch (const std::exception& e) {
            outcome = WebViewOutcome::failure(QString::fromUtf8(e.what()));
        }
    }
    // The handler may have outlived the controller. The outcome lives in this coroutine's frame
    // and can still be returned, but members can't be touched any more.
    if (!self) {
        co_return outcome;
    }
    if (!outcome.ok) {
        LogUtils::w(QStringLiteral("处理 JavaScript 调用失败: ") + WebViewUtils::forLog(outcome.error));
    }
    if (callbackId && self->_document != document) {
        // Another document is shown now (another origin, perhaps): it gets nothing of this call.
        LogUtils::w(QStringLiteral("网页 - 页面已更换，丢弃回调: ") + name);
    } else if (callbackId) {
        const QString script =
            outcome.ok ? WebViewUtils::callbackScript(*callbackId, QStringLiteral("success"), outcome.value)
                       : WebViewUtils::callbackScript(*callbackId, QStringLiteral("fail"),
                                                      QJsonObject{{QStringLiteral("error"), outcome.error}});
        auto evaluated = evaluate(script);
        // Waiting here puts the callback before the channel's reply, which handleChannelCall()
        // sends after this coroutine returns. The script's value is of no interest.
        const QVariant done = co_await evaluated;
        Q_UNUSED(done);
    }
    co_return outcome;
}

// Turns the engine's callback into something a coroutine can wait for. Without a page, or after a
// failed script, the value is an invalid QVariant.
QCoro::Task<QVariant> WebViewController::evaluate(QString script) {
    if (!_page) {
        co_return QVariant();
    }
    // Shared because std::function needs a callable that can be copied, and QPromise can only be
    // moved.
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    QFuture<QVariant> future = promise->future();
    _page->runJavaScript(script, [promise](const QVariant& value) {
        promise->addResult(value);
        promise->finish();
    });
    co_await future;
    // If the engine drops the callback without calling it, the destroyed promise cancels and
    // finishes the future, so the wait ends with no result. No member is used after the wait, as
    // the controller may be gone by then.
    co_return future.resultCount() > 0 ? future.result() : QVariant();
}

QCoro::Task<bool> WebViewController::verifyVorlenObject() {
    QPointer<WebViewController> self(this);
    auto evaluated = evaluate(WebViewUtils::injectionCheckScript());
    const QVariant answer = co_await evaluated;
    // The type is checked as well: an invalid value from a failed script, a number 1 or the text
    // "true" all count as not injected.
    const bool ok = answer.typeId() == QMetaType::Bool && answer.toBool();
    LogUtils::i(QStringLiteral("网页 - vorlen 对象注入") +
                (ok ? QStringLiteral("成功") : QStringLiteral("失败")));
    if (self) {
        Q_EMIT self->injectionChecked(ok);
    }
    co_return ok;
}

void WebViewController::dispatchDesktopAIBotPositionChangeEvent(const QJsonObject& data) {
    // The listener stays registered after forgetPage(), so a position change can still arrive
    // without a page.
    if (!_page) {
        return;
    }
    LogUtils::i(QStringLiteral("网页 - 分发桌面AI助手位置变化事件: ") + paramsForLog(data) +
                QStringLiteral(", 控制器ID: ") + _controllerId);
    LogUtils::i(QStringLiteral("网页 - 分发事件: ") + kPositionEvent + QStringLiteral(", 数据: ") +
                paramsForLog(data));
    _page->runJavaScript(WebViewUtils::eventScript(kPositionEvent, data), [](const QVariant&) {});
}

QCoro::Task<WebViewOutcome> WebViewController::runHandler(VorLenWebViewHandler handler, QJsonObject params) {
    // For the handlers that test this, an empty object means nothing is done and null is returned
    // as a success: setClipboardData with {} leaves the clipboard alone. One key of any name is
    // enough to get past the test.
    const bool bare = params.isEmpty();
    using H = VorLenWebViewHandler;
    switch (handler) {
        case H::navigateBack: {
            logEntry(QStringLiteral("返回上一页"), params);
            auto back = navigateBack();
            co_return co_await back;
        }
        case H::closeWebview:
            // hasPageContext must be set in the deps: it is called without a test, unlike
            // closePage. The page gets "success" even when nothing was closed.
            if (_deps.closePage && _deps.hasPageContext()) {
                _deps.closePage();
            }
            co_return WebViewOutcome::success(QStringLiteral("success"));
        case H::getUserInfo:
            co_return bare ? WebViewOutcome::success(QJsonValue::Null) : getUserInfo(params);
        case H::getDeviceAndPackage:
            co_return bare ? WebViewOutcome::success(QJsonValue::Null) : getDeviceAndPackage(params);
        // The outcome is a success even if the transfer could not run, so the page has to read
        // "success" inside the returned object and can't rely on its fail callback.
        case H::shareWithSystem:
        case H::shareFile:
        case H::downloadFile: {
            auto moved = transfer(handler, params);
            co_return WebViewOutcome::success(co_await moved);
        }
        case H::disablePageZoom:
            if (bare) {
                co_return WebViewOutcome::success(QJsonValue::Null);
            }
            // The zoom is switched off on the engine's page and no handler here turns it on again.
            // The answer is the same without a page.
            if (_page) {
                _page->setZoomEnabled(false);
            }
            co_return WebViewOutcome::success(QStringLiteral("success"));
        case H::setClipboardData:
            co_return bare ? WebViewOutcome::success(QJsonValue::Null) : setClipboardData(params);
        case H::getClipboardData:
            co_return bare ? WebViewOutcome::success(QJsonValue::Null) : getClipboardData(params);
        case H::startDragging:
            if (!_deps.startDragging) {
                co_return WebViewOutcome::failure(QStringLiteral("窗口不支持拖动"));
            }
            _deps.startDragging();
            co_return WebViewOutcome::success(QJsonObject{{QStringLiteral("success"), true}});
        case H::showNoteInfo: {
            logEntry(QStringLiteral("展示笔记详情"), params);
            const TextParam id = textParam(params, QStringLiteral("noteId"));
            QString error;
            // The first check that fails supplies the error. The last condition itself opens the
            // note through showNoteDetail(), so it has to stay behind the checks for the id, the
            // note and the page context.
            if (!id.typeError.isEmpty()) {
                error = id.typeError;
            } else if (!id.value || id.value->isEmpty()) {
                error = QStringLiteral("笔记ID不能为空");
            } else if (!_deps.noteExists || !_deps.noteExists(*id.value)) {
                error = QStringLiteral("笔记不存在");
            } else if (!_deps.hasPageContext() || !_deps.showNoteDetail || !_deps.showNoteDetail(*id.value)) {
                error = QStringLiteral("上下文不存在");
            }
            if (!error.isEmpty()) {
                LogUtils::w(QStringLiteral("网页 - 展示笔记详情错误: ") + error);
                co_return WebViewOutcome::failure(error);
            }
            co_return WebViewOutcome::success(QJsonObject{{QStringLiteral("noteId"), *id.value}});
        }
        case H::getTheme:
            co_return WebViewOutcome::success(
                QJsonObject{{QStringLiteral("theme"), QStringLiteral("light")}});
        case H::getOssUrl: {
            auto signing = getOssUrl(params);
            co_return co_await signing;
        }
        case H::openExternalLink:
            co_return bare ? WebViewOutcome::success(QJsonValue::Null) : openExternalLink(params);
        case H::webviewClickEventUnFocus:
            // The call in the condition does the work; false from it means there was no input box
            // to take the focus from.
            if (!_deps.unfocusComposer || !_deps.unfocusComposer()) {
                co_return WebViewOutcome::failure(QStringLiteral("未找到笔记输入框"));
            }
            co_return WebViewOutcome::success(QJsonValue::Null);
        case H::showVideoPlayDialog:
            co_return showVideoPlayDialog(params);
        case H::showShareLink: {
            auto sharing = showShareLink(params);
            co_return co_await sharing;
        }
        case H::noteSaveLocally:
            co_return noteSaveLocally(params);
    }
    // Reached just for a value outside the enumeration. With no default label, compilers can warn
    // when a new handler has no case.
    co_return WebViewOutcome::failure(QStringLiteral("未知的处理器: ") +
                                      QString::number(static_cast<int>(handler)));
}

// Goes back in the page's history and closes the page when there is nothing to go back to.
QCoro::Task<WebViewOutcome> WebViewController::navigateBack() {
    if (!_deps.hasPageContext()) {
        co_return WebViewOutcome::success(QJsonValue::Null);
    }
    QPointer<WebViewController> self(this);
    if (_page && _page->canGoBack()) {
        _page->goBack();
        // The new address is not there right after goBack(), so it is read after 100 ms. A kept
        // page begins at about:blank: going back from the first real page may land there, and the
        // page is then closed instead of left blank.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!self) {
            co_return WebViewOutcome::success(QStringLiteral("success"));
        }
        if (_page && _page->url() != QUrl(QStringLiteral("about:blank"))) {
            co_return WebViewOutcome::success(QStringLiteral("success"));
        }
    }
    // Reached without history, after landing on about:blank, or when the page was forgotten during
    // the wait.
    if (_deps.closePage) {
        _deps.closePage();
    }
    co_return WebViewOutcome::success(QStringLiteral("success"));
}

WebViewOutcome WebViewController::getUserInfo(const QJsonObject& params) {
    logEntry(QStringLiteral("获取用户信息"), params);
    const std::optional<QJsonObject> user = _deps.userInfo ? _deps.userInfo() : std::nullopt;
    if (!user) {
        LogUtils::w(QStringLiteral("网页 - 获取用户信息错误: 用户未登录"));
        // A success that carries the text "fail": the page's success callback runs and has to
        // compare the value. The device, clipboard and getOssUrl handlers report their errors in
        // the same way.
        return WebViewOutcome::success(QStringLiteral("fail"));
    }
    // The token is removed from the copy for the log; the page receives the full object.
    QJsonObject logged = *user;
    logged.remove(QStringLiteral("token"));
    LogUtils::i(QStringLiteral("网页 - 用户信息返回: ") + paramsForLog(logged));
    return WebViewOutcome::success(*user);
}

WebViewOutcome WebViewController::getDeviceAndPackage(const QJsonObject& params) {
    logEntry(QStringLiteral("获取设备信息"), params);
    if (!_deps.environment) {
        LogUtils::w(QStringLiteral("网页 - 获取设备信息错误: 无环境"));
        return WebViewOutcome::success(QStringLiteral("fail"));
    }
    const Environment& env = *_deps.environment;
    const AppGlobals& globals = AppGlobals::instance();
    // The keys are what the page reads and need not describe their source: "mac_address" carries
    // the system GUID. The device id comes from the deps when they supply one, otherwise from the
    // globals.
    const QJsonObject device{
        {QStringLiteral("app_host"), env.serverHost()},
        {QStringLiteral("socket_host"), env.socketHost()},
        {QStringLiteral("source"), QStringLiteral("windows")},
        {QStringLiteral("app_version"), AppGlobals::appVersion()},
        {QStringLiteral("app_channel"), QStringLiteral("official")},
        {QStringLiteral("app_env"), Environment::name(env.current())},
        {QStringLiteral("os_version"), globals.osVersion},
        {QStringLiteral("mac_address"), globals.systemGuid},
        {QStringLiteral("device_id"), _deps.deviceId ? _deps.deviceId() : globals.deviceId},
        {QStringLiteral("safe_area"), QJsonObject{{QStringLiteral("top"), 0},
                                                  {QStringLiteral("bottom"), 0},
                                                  {QStringLiteral("left"), 0},
                                                  {QStringLiteral("right"), 0}}},
        {QStringLiteral("desktop_aibot_position"),
         _deps.events ? _deps.events->lastPosition() : QStringLiteral("right")},
    };
    LogUtils::i(QStringLiteral("网页 - 设备信息返回: ") + paramsForLog(device));
    return WebViewOutcome::success(device);
}

WebViewOutcome WebViewController::setClipboardData(const QJsonObject& params) {
    logEntry(QStringLiteral("设置剪贴板内容"), params);
    const TextParam data = textParam(params, QStringLiteral("data"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A missing, null or non-text "data" ends in "fail", and just the log tells them apart. An
    // empty text is a value and is written to the clipboard.
    if (!data.value || !clipboard) {
        LogUtils::w(QStringLiteral("网页 - 设置剪贴板内容错误: ") +
                    (data.typeError.isEmpty() ? QStringLiteral("剪贴板内容不能为空") : data.typeError));
        return WebViewOutcome::success(QStringLiteral("fail"));
    }
    clipboard->setText(*data.value);
    return WebViewOutcome::success(QStringLiteral("success"));
}

WebViewOutcome WebViewController::getClipboardData(const QJsonObject&) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        LogUtils::w(QStringLiteral("网页 - 获取剪贴板内容错误: 无剪贴板"));
        return WebViewOutcome::success(QStringLiteral("fail"));
    }
    // With no text on the clipboard, for example an image alone, the page gets {"data": ""} and
    // not "fail".
    return WebViewOutcome::success(QJsonObject{{QStringLiteral("data"), clipboard->text()}});
}

WebViewOutcome WebViewController::openExternalLink(const QJsonObject& params) {
    logEntry(QStringLiteral("打开外部链接"), params);
    const TextParam url = textParam(params, QStringLiteral("url"));
    if (!url.typeError.isEmpty()) {
        return WebViewOutcome::failure(url.typeError);
    }
    if (!url.value || url.value->isEmpty()) {
        return WebViewOutcome::failure(QStringLiteral("链接不能为空"));
    }
    const QUrl parsed(*url.value, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return WebViewOutcome::failure(parsed.errorString());
    }
    // Keeps other schemes, such as "file:" or a program's own, from reaching the system opener.
    if (!WebViewAddress::isWebAddress(parsed)) {
        return WebViewOutcome::failure(QStringLiteral("只能打开 http 或 https 链接"));
    }
    if (_deps.openExternal) {
        _deps.openExternal(parsed);
    }
    return WebViewOutcome::success(QStringLiteral("success"));
}

WebViewOutcome WebViewController::showVideoPlayDialog(const QJsonObject& params) {
    const TextParam url = textParam(params, QStringLiteral("url"));
    if (!url.typeError.isEmpty()) {
        return WebViewOutcome::failure(url.typeError);
    }
    // One text serves for a missing page context, a missing or empty address and a dialog that
    // could not be shown.
    const QString kMissing = QStringLiteral("context == null OR url == null OR url == ''");
    if (!_deps.hasPageContext() || !url.value || url.value->isEmpty()) {
        return WebViewOutcome::failure(kMissing);
    }
    // Parsed in the tolerant mode, unlike in openExternalLink(), so a space in a video's address
    // is encoded and not refused.
    const QUrl parsed(*url.value);
    if (!WebViewAddress::isWebAddress(parsed)) {
        return WebViewOutcome::failure(QStringLiteral("只能播放 http 或 https 视频"));
    }
    if (!_deps.showVideo || !_deps.showVideo(parsed)) {
        return WebViewOutcome::failure(kMissing);
    }
    return WebViewOutcome::success(QJsonValue::Null);
}

QCoro::Task<WebViewOutcome> WebViewController::getOssUrl(QJsonObject params) {
    const QJsonValue path = params.value(QStringLiteral("path"));
    if (!path.isString() || !_deps.ossUrl) {
        co_return WebViewOutcome::success(QStringLiteral("fail"));
    }
    // The page can see two different results without an address: {"url": null} when signing gave
    // none, and "fail" when it threw. Catching here matters, as handleJavaScriptCall() would turn
    // the exception into a failed outcome.
    try {
        auto signing = _deps.ossUrl(path.toString());
        const std::optional<QString> url = co_await signing;
        co_return WebViewOutcome::success(
            QJsonObject{{QStringLiteral("url"), url ? QJsonValue(*url) : QJsonValue(QJsonValue::Null)}});
    } catch (const std::exception&) {
        co_return WebViewOutcome::success(QStringLiteral("fail"));
    }
}

QCoro::Task<WebViewOutcome> WebViewController::showShareLink(QJsonObject params) {
    const TextParam id = textParam(params, QStringLiteral("uniqueId"));
    if (!id.typeError.isEmpty()) {
        co_return WebViewOutcome::failure(id.typeError);
    }
    const QString uniqueId = id.value.value_or(QString());
    // A missing id is looked up as empty text. The lookup runs before the context check, but a
    // missing context is the error reported first.
    const bool found = _deps.noteExists && _deps.noteExists(uniqueId);
    if (!_deps.hasPageContext()) {
        co_return WebViewOutcome::failure(QStringLiteral("上下文异常"));
    }
    if (!found) {
        co_return WebViewOutcome::failure(QStringLiteral("本地未找到对应笔记"));
    }
    if (!_deps.showShareLink) {
        co_return WebViewOutcome::failure(QStringLiteral("分享链接不可用"));
    }
    auto sharing = _deps.showShareLink(uniqueId);
    co_return co_await sharing;
}

WebViewOutcome WebViewController::noteSaveLocally(const QJsonObject& params) {
    const TextParam id = textParam(params, QStringLiteral("uniqueId"));
    const TextParam fileId = textParam(params, QStringLiteral("copyImageFilId"));
    if (!id.typeError.isEmpty() || !fileId.typeError.isEmpty()) {
        // When both parameters have the wrong type, the error for "uniqueId" is the one returned.
        return WebViewOutcome::failure(id.typeError.isEmpty() ? fileId.typeError : id.typeError);
    }
    QByteArray bytes;
    const QJsonValue list = params.value(QStringLiteral("copyImageBytes"));
    // An absent or null list is allowed and leaves the bytes empty.
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray()) {
            return WebViewOutcome::failure(QStringLiteral("类型错误: \"copyImageBytes\" 不是列表"));
        }
        for (const QJsonValue& b : list.toArray()) {
            const double d = b.toDouble(-1);
            // Accepts whole numbers from 0 to 255. 256 and -1 are out of range, 1.5 differs from
            // its whole part 1, and the text "7" is no number. One such element refuses the whole
            // list before anything is saved.
            if (!b.isDouble() || d != double(int(d)) || d < 0 || d > 255) {
                return WebViewOutcome::failure(QStringLiteral("类型错误: \"copyImageBytes\" 的元素不是字节"));
            }
            bytes.append(char(int(d)));
        }
    }
    const QString uniqueId = id.value.value_or(QString());
    const bool found = _deps.noteExists && _deps.noteExists(uniqueId);
    if (!_deps.hasPageContext()) {
        return WebViewOutcome::failure(QStringLiteral("上下文异常"));
    }
    if (!found) {
        return WebViewOutcome::failure(QStringLiteral("本地未找到对应笔记"));
    }
    // A missing save function is skipped, and the page still gets null as a success.
    if (_deps.noteSaveLocally) {
        _deps.noteSaveLocally(uniqueId, fileId.value.value_or(QString()), bytes);
    }
    return WebViewOutcome::success(QJsonValue::Null);
}

QCoro::Task<QJsonObject> WebViewController::transfer(VorLenWebViewHandler handler, QJsonObject params) {
    using H = VorLenWebViewHandler;
    // Bound by reference to a member of the deps, so it may be used before the wait below but not
    // after it, when the controller can be gone. A handler other than the two named here falls to
    // shareWithSystem, so a new kind of transfer needs its own branch.
    const auto& run = handler == H::downloadFile ? _deps.downloadFile
                      : handler == H::shareFile  ? _deps.shareFile
                                                 : _deps.shareWithSystem;
    if (!run) {
        co_return QJsonObject{{QStringLiteral("success"), false},
                              {QStringLiteral("error"), QStringLiteral("上下文不存在或参数为空")}};
    }
    auto moving = run(params);
    co_return co_await moving;
}

}  // namespace vorlen::webview
