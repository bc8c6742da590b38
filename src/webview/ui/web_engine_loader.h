#pragma once

#include <QString>

namespace vorlen::webview {

class WebEngineModule;

/// Opens the web engine module (`libvorlen_webengine.so` beside the program) with the first web
/// page, never before: the idle program maps no engine.
class WebEngineLoader final {
public:
    WebEngineLoader() = delete;

    /// The module, loaded and set up on the first call (the bridge scripts are loaded first when
    /// nothing has loaded them yet); nullptr, with the error logged, when it cannot load.
    [[nodiscard]] static WebEngineModule* module();
    [[nodiscard]] static bool isLoaded();
    [[nodiscard]] static QString lastError();
    /// Where the module is read from; the default is the program's folder.
    static void setModulePath(const QString& absolutePath);
};

}  // namespace vorlen::webview
