#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

/// Uploads one picture (a book or theme cover) and gives its object key.
class ImageUpOssUtil final {
public:
    static ImageUpOssUtil& instance();
    /// The object key once the upload completed; nothing otherwise.
    QCoro::Task<std::optional<QString>> uploadCover(const QString& localPath);
};

}  // namespace vorlen
