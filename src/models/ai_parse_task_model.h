#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The request that starts the AI parsing of an uploaded audio or video file.
struct AiParseTaskModel final {
    std::optional<QString> fileId;  // the file's id in object storage
    QString fileLong;               // the duration as display text

    /// The request body, keys sorted: "file_id" (only when set) and "file_long".
    [[nodiscard]] QJsonObject toSplayJson() const;
    [[nodiscard]] QJsonObject toJson() const { return toSplayJson(); }
};

}  // namespace vorlen
