#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

/// Uploads a picked picture as the user's avatar ("avatar-upload"): its object key, or nothing
/// when the file is missing, empty or the upload failed.
QCoro::Task<std::optional<QString>> uploadAvatar(QString path);

}  // namespace vorlen
