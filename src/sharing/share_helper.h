#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vorlen {

/// Saving shared pictures to the user's disk.
class ShareHelper final {
public:
    /// Asks for a folder and writes the PNG there as "<seconds>_vorlen.png", asking before it
    /// replaces a file; toasts the outcome. The path written, or empty when nothing was.
    [[nodiscard]] static QCoro::Task<QString> savePngBytesToLocal(QByteArray bytes, qint64 nowSeconds);
};

}  // namespace vorlen
