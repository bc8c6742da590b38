/*
 * Keeps a list of listeners per event name and calls them when that event is dispatched. Each
 * entry carries the identifier it was registered under, which is how a single listener or
 * everything of one controller is removed again. Dispatching emits the dispatched signal first and
 * then runs a copy of the list, so listeners may change the registrations while they run.
 */
#include "webview/web_view_event_center.h"

#include "foundation/local_log.h"

#include <exception>

namespace vorlen::webview {

WebViewEventCenter::WebViewEventCenter(QObject* parent) : QObject(parent) {}

void WebViewEventCenter::addEventListener(const QString& event, Listener listener,
                                          const QString& identifier) {
    // Duplicates are kept: the same identifier registered twice under an event is called twice,
    // and one removal drops both.
    _listeners[event].push_back(Entry{std::move(listener), identifier});
    LogUtils::i(QStringLiteral("WebView事件中心 - 注册事件: ") + event + QStringLiteral(", 标识: ") +
                identifier);
}

void WebViewEventCenter::removeEventListener(const QString& event, const QString& identifier) {
    const auto it = _listeners.find(event);
    if (it == _listeners.end()) {
        return;
    }
    // The event's key stays in the map with an empty list, so a later dispatch logs a count of 0
    // rather than a missing listener.
    std::erase_if(it->second, [&identifier](const Entry& e) { return e.identifier == identifier; });
    LogUtils::i(QStringLiteral("WebView事件中心 - 移除特定事件: ") + event + QStringLiteral(", 标识: ") +
                identifier);
}

void WebViewEventCenter::removeControllerListeners(const QString& identifier) {
    QStringList events;
    for (const auto& [event, entries] : _listeners) {
        events << event;
    }
    for (const QString& event : events) {
        removeEventListener(event, identifier);
    }
    LogUtils::i(QStringLiteral("WebView事件中心 - 移除控制器所有事件监听: ") + identifier);
}

void WebViewEventCenter::dispatchEvent(const QString& event, const QJsonObject& data) {
    // Emitted even when the event has no listeners, and before the lookup, so a listener added by
    // a directly connected slot is still called.
    Q_EMIT dispatched(event, data);
    const auto it = _listeners.find(event);
    if (it == _listeners.end()) {
        LogUtils::i(QStringLiteral("WebView事件中心 - 触发事件: ") + event +
                    QStringLiteral(", 但没有监听器"));
        return;
    }
    const std::vector<Entry> entries = it->second;
    LogUtils::i(QStringLiteral("WebView事件中心 - 触发事件: ") + event + QStringLiteral(", 监听器数量: ") +
                QString::number(entries.size()));
    for (const Entry& entry : entries) {
        try {
            entry.listener(data);
        } catch (const std::exception& error) {
            LogUtils::e(QStringLiteral("WebView事件中心 - 事件处理错误: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            LogUtils::e(QStringLiteral("WebView事件中心 - 事件处理错误: unknown"));
        }
    }
}

int WebViewEventCenter::listenerCount(const QString& event) const {
    const auto it = _listeners.find(event);
    return it == _listeners.end() ? 0 : int(it->second.size());
}

}  // namespace vorlen::webview
