/*
 * Holds the names the page's scripts may call and the events they may listen for, and converts
 * between a handler's name and its enum value. The conversion goes by position, so the name list
 * and the enum must keep the same order.
 */
#include "webview/vorlen_web_view_config.h"

#include <QJsonObject>

namespace vorlen::webview {

// A new handler needs the same position here and in the enum: index 0 is "navigateBack", index 2
// is "getUserInfo".
const QStringList& VorLenWebViewConfig::handlerNames() {
    static const QStringList names = {
        QStringLiteral("navigateBack"),
        QStringLiteral("closeWebview"),
        QStringLiteral("getUserInfo"),
        QStringLiteral("getDeviceAndPackage"),
        QStringLiteral("shareWithSystem"),
        QStringLiteral("shareFile"),
        QStringLiteral("disablePageZoom"),
        QStringLiteral("setClipboardData"),
        QStringLiteral("getClipboardData"),
        QStringLiteral("startDragging"),
        QStringLiteral("downloadFile"),
        QStringLiteral("showNoteInfo"),
        QStringLiteral("getTheme"),
        QStringLiteral("getOssUrl"),
        QStringLiteral("openExternalLink"),
        QStringLiteral("webviewClickEventUnFocus"),
        QStringLiteral("showVideoPlayDialog"),
        QStringLiteral("showShareLink"),
        QStringLiteral("noteSaveLocally"),
    };
    return names;
}

QString VorLenWebViewConfig::handlerName(VorLenWebViewHandler handler) {
    // value() gives an empty string for an index outside the list instead of asserting.
    return handlerNames().value(static_cast<int>(handler));
}

std::optional<VorLenWebViewHandler> VorLenWebViewConfig::handlerFromName(const QString& name) {
    // The match is exact and case-sensitive: "gettheme" is not found and gives nullopt.
    const qsizetype index = handlerNames().indexOf(name);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<VorLenWebViewHandler>(index);
}

QJsonArray VorLenWebViewConfig::methodList() {
    QJsonArray list;
    for (const QString& name : handlerNames()) {
        // The name doubles as the description, so "getTheme" appears in both fields.
        list.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("description"), name}});
    }
    return list;
}

QJsonArray VorLenWebViewConfig::supportedEvents() {
    return QJsonArray{QStringLiteral("themeChange"), QStringLiteral("desktopAIBotPositionChange")};
}

bool VorLenWebViewConfig::offersDeveloperTools(AppEnvironment build) {
    return build == AppEnvironment::test || build == AppEnvironment::dev;
}

}  // namespace vorlen::webview
