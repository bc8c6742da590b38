/*
 * Converts automatic summary tasks between their typed form and the JSON column map of a table
 * row, and gives the display labels of their types and states. Reading is lenient: the two
 * FromValue functions replace numbers outside the enums, so a row always yields a valid type and
 * status.
 */
#include "notes/tasks/auto_summary_task.h"

namespace vorlen::notes {

QString autoSummaryTypeLabel(AutoSummaryTaskType type) {
    switch (type) {
        case AutoSummaryTaskType::imageOcr:
            return QStringLiteral("图片识别");
        case AutoSummaryTaskType::videoSummary:
            return QStringLiteral("视频总结");
        case AutoSummaryTaskType::audioSummary:
            return QStringLiteral("音频总结");
    }
    // Reached only by a value cast from outside the enum; the label is then empty.
    return {};
}

QString autoSummaryStatusLabel(AutoSummaryTaskStatus status) {
    switch (status) {
        case AutoSummaryTaskStatus::pending:
            return QStringLiteral("待处理");
        case AutoSummaryTaskStatus::processing:
            return QStringLiteral("处理中");
        case AutoSummaryTaskStatus::success:
            return QStringLiteral("成功");
        case AutoSummaryTaskStatus::failed:
            return QStringLiteral("失败");
    }
    return {};
}

AutoSummaryTaskType autoSummaryTypeFromValue(qint64 value) {
    // The range is checked before the cast: 2 gives videoSummary, while 0 and 4 both give
    // imageOcr. A new enum member needs the upper bound raised, or its rows would read as
    // imageOcr.
    return value >= 1 && value <= 3 ? AutoSummaryTaskType(value) : AutoSummaryTaskType::imageOcr;
}

AutoSummaryTaskStatus autoSummaryStatusFromValue(qint64 value) {
    // Starts at 0, unlike the types, because pending is stored as 0.
    return value >= 0 && value <= 3 ? AutoSummaryTaskStatus(value) : AutoSummaryTaskStatus::pending;
}

QJsonObject AutoSummaryTask::toJson() const {
    // Absent media ids and error text are written as null, not left out. Media ids must not
    // contain a comma: "a" and "b" become "a,b" and are split at it again on reading.
    QJsonObject o{{"note_id", noteId},
                  {"task_type", int(taskType)},
                  {"status", int(status)},
                  {"media_ids", mediaIds ? QJsonValue(mediaIds->join(QLatin1Char(','))) : QJsonValue()},
                  {"error_msg", errorMsg ? QJsonValue(*errorMsg) : QJsonValue()},
                  {"created_at", createdAt},
                  {"updated_at", updatedAt}};
    // Left out instead of written as null while the row has no id yet.
    if (id) {
        o.insert(QStringLiteral("id"), *id);
    }
    return o;
}

AutoSummaryTask AutoSummaryTask::fromJson(const QJsonObject& row) {
    AutoSummaryTask t;
    const QJsonValue id = row.value(QStringLiteral("id"));
    if (!id.isNull() && !id.isUndefined()) {
        t.id = id.toVariant().toLongLong();
    }
    t.noteId = row.value(QStringLiteral("note_id")).toString();
    // Going through a variant accepts 2 as well as "2". A missing column gives 0, which reads as
    // imageOcr here and as pending for the status.
    t.taskType = autoSummaryTypeFromValue(row.value(QStringLiteral("task_type")).toVariant().toLongLong());
    t.status = autoSummaryStatusFromValue(row.value(QStringLiteral("status")).toVariant().toLongLong());
    const QJsonValue media = row.value(QStringLiteral("media_ids"));
    // A null column leaves the field unset, which keeps "no list" apart from a stored one.
    if (media.isString()) {
        t.mediaIds = media.toString().split(QLatin1Char(','));
    }
    const QJsonValue error = row.value(QStringLiteral("error_msg"));
    if (error.isString()) {
        t.errorMsg = error.toString();
    }
    t.createdAt = row.value(QStringLiteral("created_at")).toVariant().toLongLong();
    t.updatedAt = row.value(QStringLiteral("updated_at")).toVariant().toLongLong();
    return t;
}

}  // namespace vorlen::notes
