#pragma once

#include <QFile>
#include <QString>

namespace vorlen::platform {

/// Opens `path` for reading only if it is a regular file, judged on the opened file itself so
/// that nothing can be swapped in between the check and the open. A pipe, a device or a socket
/// is refused without blocking (a pipe nobody writes would hold the open for ever). Links are
/// followed. On success `file` is open and owns the handle.
[[nodiscard]] bool openRegularFileForReading(const QString& path, QFile& file);

}  // namespace vorlen::platform
