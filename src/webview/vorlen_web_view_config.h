#pragma once

#include "foundation/environment.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::webview {

/// The handlers a web page may call, in the order pages are told of them.
enum class VorLenWebViewHandler {
    navigateBack,
    closeWebview,
    getUserInfo,
    getDeviceAndPackage,
    shareWithSystem,
    shareFile,
    disablePageZoom,
    setClipboardData,
    getClipboardData,
    startDragging,
    downloadFile,
    showNoteInfo,
    getTheme,
    getOssUrl,
    openExternalLink,
    webviewClickEventUnFocus,
    showVideoPlayDialog,
    showShareLink,
    noteSaveLocally,
};

/// The names of the bridge: its handlers and the events pages may listen to.
class VorLenWebViewConfig final {
public:
    VorLenWebViewConfig() = delete;

    /// Every handler's name, in table order.
    [[nodiscard]] static const QStringList& handlerNames();
    [[nodiscard]] static QString handlerName(VorLenWebViewHandler handler);
    [[nodiscard]] static std::optional<VorLenWebViewHandler> handlerFromName(const QString& name);
    /// [{"name", "description"}] per handler, the description repeating the name.
    [[nodiscard]] static QJsonArray methodList();
    /// ["themeChange", "desktopAIBotPositionChange"].
    [[nodiscard]] static QJsonArray supportedEvents();
    /// Whether pages offer the engine's developer tools: in builds for the test and dev
    /// environments only, whatever environment the run switches to.
    [[nodiscard]] static bool offersDeveloperTools(AppEnvironment build);
};

}  // namespace vorlen::webview
