#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen::webview {

/// The bridge's texts: what the application evaluates in a page. Every value written into a
/// script is JSON-encoded first, so nothing a page sends can become code.
class WebViewUtils final {
public:
    WebViewUtils() = delete;

    /// The largest integer a page's number holds exactly (2^53).
    static constexpr qint64 kMaxCallbackId = qint64(1) << 53;

    /// The JSON text of `value`; "null" for what JSON cannot hold.
    [[nodiscard]] static QString jsonStringify(const QJsonValue& value);
    /// "_callbackId" when it is a JSON integer in (-2^53, 2^53), else absent.
    [[nodiscard]] static std::optional<qint64> callbackId(const QJsonObject& params);
    /// window._vorlenCallbacks.executeCallback(id, status, data).
    [[nodiscard]] static QString callbackScript(qint64 callbackId, const QString& status,
                                                const QJsonValue& data);
    /// Calls window._vorlenEvents.dispatchEvent(event, data) when the event system is there,
    /// else writes "Vorlen事件系统未初始化" to the page's console.
    [[nodiscard]] static QString eventScript(const QString& event, const QJsonObject& data);
    /// window.vorlen !== undefined && window._vorlenCallbacks !== undefined
    [[nodiscard]] static QString injectionCheckScript();
    /// A value cut to 200 characters for a log line.
    [[nodiscard]] static QString forLog(const QString& text);
};

}  // namespace vorlen::webview
