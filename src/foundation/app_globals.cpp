/*
 * Holds the process-wide facts and the text scale in function statics, created on first use;
 * reading an empty version stores the fallback in the shared facts.
 */
#include "foundation/app_globals.h"

namespace vorlen {

AppGlobals& AppGlobals::instance() {
    static AppGlobals globals;
    return globals;
}

ObservableValue<double>& AppGlobals::textScaleNotifier() {
    static ObservableValue<double> scale(1.0);
    return scale;
}

QString AppGlobals::appVersion() {
    AppGlobals& g = instance();
    if (g.appVersionNumber.isEmpty()) {
        g.appVersionNumber = QString::fromLatin1(kFallbackVersion);
    }
    return g.appVersionNumber;
}

}  // namespace vorlen
