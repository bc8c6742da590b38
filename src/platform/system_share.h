#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace vorlen::platform {

/// The system's share sheet: a text, or one file with an optional text. The file must stay
/// until the returned task ends (the sheet may read it until then).
class SystemShare {
public:
    virtual ~SystemShare() = default;

    /// True when the user shared (or the sheet took it), false when the user dismissed it.
    virtual QCoro::Task<bool> shareText(QString text) = 0;
    virtual QCoro::Task<bool> shareFile(QString path, QString mimeType, QString text) = 0;

    /// The window's share sheet, nullptr until one is installed.
    [[nodiscard]] static SystemShare* instance();
    /// Installs `share` (not owned); nullptr removes it.
    static void setInstance(SystemShare* share);
};

}  // namespace vorlen::platform
