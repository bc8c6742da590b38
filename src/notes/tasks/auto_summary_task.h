#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::notes {

/// The kinds of automatic summary, as stored in "task_type".
enum class AutoSummaryTaskType { imageOcr = 1, videoSummary = 2, audioSummary = 3 };
/// The states of a task row, as stored in "status".
enum class AutoSummaryTaskStatus { pending = 0, processing = 1, success = 2, failed = 3 };

[[nodiscard]] QString autoSummaryTypeLabel(AutoSummaryTaskType type);
[[nodiscard]] QString autoSummaryStatusLabel(AutoSummaryTaskStatus status);
/// The member of that value; an unknown value reads as `imageOcr` / `pending`.
[[nodiscard]] AutoSummaryTaskType autoSummaryTypeFromValue(qint64 value);
[[nodiscard]] AutoSummaryTaskStatus autoSummaryStatusFromValue(qint64 value);

/// One row of "TABLE_AUTO_SUMMARY_TASK".
struct AutoSummaryTask final {
    std::optional<qint64> id;  // absent before the row exists
    QString noteId;
    AutoSummaryTaskType taskType = AutoSummaryTaskType::imageOcr;
    AutoSummaryTaskStatus status = AutoSummaryTaskStatus::pending;
    std::optional<QStringList> mediaIds;
    std::optional<QString> errorMsg;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    /// The column map ("id" only when known; "media_ids" joined with ",").
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static AutoSummaryTask fromJson(const QJsonObject& row);
    bool operator==(const AutoSummaryTask&) const = default;
};

/// A status change of a note's task, as its views hear it.
struct TaskStatusEvent final {
    QString noteId;
    AutoSummaryTaskType taskType = AutoSummaryTaskType::imageOcr;
    AutoSummaryTaskStatus status = AutoSummaryTaskStatus::pending;
    std::optional<QString> errorMsg;  // "deleted" when the task no longer exists
    bool operator==(const TaskStatusEvent&) const = default;
};

/// The trigger rule's answer: at most one of the two is true.
struct AutoSummaryCheckResult final {
    bool shouldShowGuide = false;
    bool shouldTrigger = false;
    std::optional<AutoSummaryTaskType> taskType;  // set only when triggering
    QStringList mediaIds;                         // the attachments' file ids when triggering
    bool operator==(const AutoSummaryCheckResult&) const = default;
};

}  // namespace vorlen::notes

Q_DECLARE_METATYPE(vorlen::notes::TaskStatusEvent)
