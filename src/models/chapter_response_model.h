#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen {

/// One chapter of a recording: a time span (milliseconds, end exclusive) with its headline.
struct ChapterDataItem final {
    qint64 start = 0;
    qint64 end = 0;
    QString headline;
    QString summary;

    /// "id" must be an integer when present but is not kept.
    static ReadResult<ChapterDataItem> fromJson(const QJsonObject& o);
    bool operator==(const ChapterDataItem&) const = default;
};

/// The answer of the chapter query: ready when `status` is 2.
struct ChapterResponseModel final {
    QList<ChapterDataItem> chaptersData;
    qint64 status = 0;

    static ReadResult<ChapterResponseModel> fromJson(const QJsonObject& o);
    [[nodiscard]] bool isReady() const { return status == 2; }
    bool operator==(const ChapterResponseModel&) const = default;
};

}  // namespace vorlen
