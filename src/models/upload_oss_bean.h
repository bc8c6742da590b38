#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// A signed object-storage form upload handed out by the server, carried by an attachment.
struct UploadOssBean final {
    std::optional<qint64> expire;
    std::optional<QString> policy;
    std::optional<QString> host;
    std::optional<QString> path;  // the object key
    std::optional<QString> mime;
    std::optional<QString> dir;
    std::optional<QString> accessKey;
    std::optional<QString> signature;
    std::optional<QString> callback;

    /// Strict: "expire" an integer, the others texts; absent or null leave a field unset.
    static ReadResult<UploadOssBean> fromJson(const QJsonObject& o);
    /// All nine keys, nulls included.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const UploadOssBean&) const = default;
};

}  // namespace vorlen
