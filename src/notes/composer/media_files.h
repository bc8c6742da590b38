#pragma once

#include <QString>
#include <QStringList>

namespace vorlen::notes::media_files {

/// The picture and video extensions the composer accepts, lower case.
[[nodiscard]] const QStringList& imageExtensions();
[[nodiscard]] const QStringList& videoExtensions();
/// The lower-case text after the path's last "."; the whole path lower-cased when it has none.
[[nodiscard]] QString extensionOf(const QString& path);
[[nodiscard]] bool isImage(const QString& path);
[[nodiscard]] bool isVideo(const QString& path);
/// The largest picture a note takes: 20 MiB.
inline constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;

}  // namespace vorlen::notes::media_files
