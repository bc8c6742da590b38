#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vorlen {

/// Shared pictures on the user's disk: the file name, the atomic write, and the save with its
/// folder choice and existing-file question. The share dialogs (`sharing::ShareHelper`) and the
/// mind-map export save through it.
class SharedPictureFiles final {
public:
    /// What became of a save: declined at the existing-file question, written, or failed.
    enum class Written { declined, written, failed };

    /// Asks for a folder and writes the PNG there as "<seconds>_vorlen.png", asking before it
    /// replaces a file; toasts the outcome. The path written, or empty when nothing was.
    [[nodiscard]] static QCoro::Task<QString> savePngBytesToLocal(QByteArray bytes, qint64 nowSeconds);
    /// "<seconds>_vorlen.png".
    [[nodiscard]] static QString imageFileName(qint64 nowSeconds);
    /// Writes the bytes whole or not at all, so that a failed write leaves no partial file.
    static bool writeFileAtomically(const QString& path, const QByteArray& bytes);
    /// Writes the bytes as `name` in `folder`, asking first when the file exists; toasts whether
    /// the write held.
    static QCoro::Task<Written> writeInto(QString folder, QString name, QByteArray bytes);
};

}  // namespace vorlen
