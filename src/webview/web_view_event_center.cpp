#include "webview/web_view_event_center.h"

#include "foundation/local_log.h"

namespace vorlen::webview {

WebViewEventCenter::WebViewEventCenter(QObject* parent) : QObject(parent) {}

void WebViewEventCenter::dispatchEvent(const QString& event, const QJsonObject& payload) {
    if (_listeners.empty()) {
        LogUtils::i(QStringLiteral("[WebViewEventCenter] 无监听: ") + event);
    }
    const std::vector<Listener> listeners = _listeners;
    for (const Listener& l : listeners) {
        l(event, payload);
    }
    Q_EMIT dispatched(event, payload);
}

}  // namespace vorlen::webview
