#include "platform/regular_file.h"

namespace vorlen::platform {

bool openRegularFileForReading(const QString& path, QFile& file) {
    // Opening a pipe or a device by name does not block here; once open they read as sequential.
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    if (file.isSequential()) {
        file.close();
        return false;
    }
    return true;
}

}  // namespace vorlen::platform
