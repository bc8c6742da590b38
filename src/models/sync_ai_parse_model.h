#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// Pushed progress of the AI parsing of a file.
struct SyncAiParseModel final {
    std::optional<QString> blockId;  // unique id of the note holding the file
    std::optional<QString> fileId;
    std::optional<QString> userId;
    std::optional<QString> fileName;
    std::optional<QString> filePath;
    std::optional<double> introductionStatus;
    std::optional<double> keyPointStatus;
    std::optional<double> embeddingStatus;  // 0 or 1 running, 2 finished, 3 failed
    std::optional<double> schedule;         // percent
    std::optional<QString> parseFailureReason;

    /// Every key strictly; the statuses and the schedule are numbers of either kind.
    static ReadResult<SyncAiParseModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    /// The failure reason when given, else "转写失败".
    [[nodiscard]] QString parseFailureReasonToast() const;
    /// A copy with the given embedding status, or the old one when none is given.
    [[nodiscard]] SyncAiParseModel copyWith(std::optional<double> newEmbeddingStatus = std::nullopt) const;
    bool operator==(const SyncAiParseModel&) const = default;
};

}  // namespace vorlen
