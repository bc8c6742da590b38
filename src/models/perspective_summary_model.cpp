/*
 * Reads a viewpoint summary from JSON and writes it back under the same seven keys.
 */
#include "models/perspective_summary_model.h"

namespace vorlen {

// All fields go through one reader, and finish builds the result from that reader and the filled
// model. The zero defaults therefore only fill in the model and do not themselves decide whether
// the read succeeded.
ReadResult<PerspectiveSummaryModel> PerspectiveSummaryModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    PerspectiveSummaryModel m;
    m.id = r.strictInt(QStringLiteral("id")).value_or(0);
    m.name = model_read::text(r, QStringLiteral("name"));
    m.isDefault = r.strictInt(QStringLiteral("is_default")).value_or(0);
    m.status = r.strictInt(QStringLiteral("status")).value_or(0);
    m.isTop = r.strictInt(QStringLiteral("is_top")).value_or(0);
    m.summaryStatus = r.strictInt(QStringLiteral("summary_status")).value_or(0);
    m.summary = model_read::text(r, QStringLiteral("summary"));
    return model_read::finish(r, std::move(m));
}

QJsonObject PerspectiveSummaryModel::toJson() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("is_default"), isDefault},
            {QStringLiteral("status"), status},
            {QStringLiteral("is_top"), isTop},
            {QStringLiteral("summary_status"), summaryStatus},
            {QStringLiteral("summary"), summary}};
}

}  // namespace vorlen
