#pragma once

#include "foundation/observable_value.h"

#include <QString>

namespace vorlen {

/// Process-wide facts read by the foundation and written by start-up and the sync socket.
struct AppGlobals {
    static constexpr const char* kFallbackVersion = "2.0.5";

    QString appVersionNumber;      // from the package; "2.0.5" when unknown
    QString deviceId;              // empty until the device id is known
    QString syncConnectionId;      // the sync socket's connection id, sent as "ws-fd"
    bool isNetWorkConnect = true;  // written by the connectivity watch of the main window

    static AppGlobals& instance();
    /// The program's text scale factor (1.0 at start); editors and their embeds multiply their
    /// font sizes by it. Kept outside the copyable facts so that resetting them keeps listeners.
    static ObservableValue<double>& textScaleNotifier();
    /// The version, written back as "2.0.5" when it is empty.
    static QString appVersion();
};

}  // namespace vorlen
