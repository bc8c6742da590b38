#pragma once

#include "foundation/observable_value.h"

#include <QString>

#include <optional>

namespace vorlen {

/// Process-wide facts read by the foundation and written by start-up and the sync socket.
struct AppGlobals {
    static constexpr const char* kFallbackVersion = "2.0.5";

    QString appVersionNumber;      // from the package; "2.0.5" when unknown
    QString deviceId;              // empty until the device id is known
    QString syncConnectionId;      // the sync socket's connection id, sent as "ws-fd"
    bool isNetWorkConnect = true;  // written by the connectivity watch of the main window
    QString systemGuid;            // the system's machine id; empty when the platform gives none
    QString osVersion;             // the OS's product name and version, as the device source reports it
    int displayWidth = 1920;       // logical size of the primary display (1920 × 1080 when unknown)
    int displayHeight = 1080;
    int pixelRatio = 1;  // the display's device pixel ratio truncated to a whole number
    int deviceKind = 0;  // 4 once the device information was read
    /// This process's window id in a sub-window; none in the main window.
    std::optional<qint64> currentWindowId;
    bool isEditorFocused = false;    // a rich-text editor holds the focus
    bool isGlobalEditing = false;    // a note is being edited in place
    bool isEditingLongNote = false;  // the long-note edit dialog is open
    bool isEditCopyImg = false;      // the notes page's image-copy state

    static AppGlobals& instance();
    /// The program's text scale factor (1.0 at start); editors and their embeds multiply their
    /// font sizes by it. Kept outside the copyable facts so that resetting them keeps listeners.
    static ObservableValue<double>& textScaleNotifier();
    /// The version, written back as "2.0.5" when it is empty.
    static QString appVersion();
};

}  // namespace vorlen
