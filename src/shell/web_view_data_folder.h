#pragma once

#include <QString>

#include "foundation/result.h"

namespace vorlen {

/// The web view's data folder: "WebViewData" in this user's cache folder of the program. Each
/// start of the main window empties it (the runtime creates it again) and names it to the runtime
/// in this process's environment only.
class WebViewDataFolder final {
public:
    static inline const QString kEnvironmentName = QStringLiteral("WEBVIEW2_USER_DATA_FOLDER");

    /// `cacheRoot` empty: the user's cache folder of the program.
    [[nodiscard]] static QString path(const QString& cacheRoot = {});
    /// Deletes the folder with its contents (a link in its place is removed, never followed)
    /// and sets the environment variable. Call after the single-instance check.
    static Result<QString> prepare(const QString& cacheRoot = {});
};

}  // namespace vorlen
