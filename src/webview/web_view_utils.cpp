/*
 * Builds the JavaScript that carries answers and events into a page, and reads the callback id out
 * of a page's parameters. Values enter the callback and event scripts through jsonStringify(),
 * which makes them quoted, escaped literals instead of raw script text.
 */
#include "webview/web_view_utils.h"

#include "foundation/local_log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vorlen::webview {

QString WebViewUtils::jsonStringify(const QJsonValue& value) {
    if (value.isUndefined()) {
        LogUtils::w(QStringLiteral("JSON 序列化错误: undefined"));
        return QStringLiteral("null");
    }
    // A lone value is wrapped in an array, encoded, and unwrapped: Qt encodes documents only.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Cuts off the array's brackets: the string a is encoded as ["a"] and returned as "a", quotes
    // included.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

std::optional<qint64> WebViewUtils::callbackId(const QJsonObject& params) {
    const QJsonValue v = params.value(QStringLiteral("_callbackId"));
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // Refuses 3.5, infinities and numbers at or beyond the limit, so the cast below is exact.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) >= double(kMaxCallbackId)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

QString WebViewUtils::callbackScript(qint64 callbackId, const QString& status, const QJsonValue& data) {
    // One arg() call fills all three places in a single pass, so a "%2" inside the data is left
    // alone.
    return QStringLiteral("window._vorlenCallbacks.executeCallback(%1, %2, %3);")
        .arg(QString::number(callbackId), jsonStringify(status), jsonStringify(data));
}

QString WebViewUtils::eventScript(const QString& event, const QJsonObject& data) {
    return QStringLiteral(
               "(function(){if(window._vorlenEvents&&typeof window._vorlenEvents.dispatchEvent==='function'){"
               "window._vorlenEvents.dispatchEvent(%1, "
               "%2);}else{console.error('Vorlen事件系统未初始化');}})();")
        .arg(jsonStringify(event), jsonStringify(data));
}

QString WebViewUtils::injectionCheckScript() {
    return QStringLiteral("window.vorlen !== undefined && window._vorlenCallbacks !== undefined");
}

QString WebViewUtils::forLog(const QString& text) {
    constexpr qsizetype kMax = 200;
    // A text of 201 characters keeps its first 200 and gains the ellipsis.
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("…");
}

}  // namespace vorlen::webview
