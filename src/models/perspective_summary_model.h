#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

namespace vorlen {

/// One viewpoint summary of a note.
struct PerspectiveSummaryModel final {
    qint64 id = 0;  // the viewpoint's id
    QString name;
    qint64 isDefault = 0;
    qint64 status = 0;
    qint64 isTop = 0;
    qint64 summaryStatus = 0;  // 0 not generated, 1 generating, 2 generated, 3 failed
    QString summary;           // Markdown

    /// Integers strictly (absent or null give 0), texts strictly (absent or null give "").
    static ReadResult<PerspectiveSummaryModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    /// Shown only once generated and not empty.
    [[nodiscard]] bool hasSummaryToShow() const { return summaryStatus == 2 && !summary.isEmpty(); }
    bool operator==(const PerspectiveSummaryModel&) const = default;
};

}  // namespace vorlen
