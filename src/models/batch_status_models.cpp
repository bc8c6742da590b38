/*
 * Converts two batch status messages between JSON and structs. Each read runs through all its keys
 * with one reader, using zero or an empty list where a value fails, and checks the reader once at
 * the end.
 */
#include "models/batch_status_models.h"

#include "models/required_reads.h"

#include <QJsonArray>

namespace vorlen {

namespace {

QStringList idTexts(const QJsonArray& ids) {
    QStringList out;
    // Order and duplicates are kept. Ids that arrive as numbers become texts, and toJson() writes
    // them back as texts.
    for (const QJsonValue& v : ids) {
        out << json::textForm(v);
    }
    return out;
}

}  // namespace

ReadResult<BatchBlockStatus> BatchBlockStatus::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    BatchBlockStatus b;
    b.status = model_json::requiredInt(r, QStringLiteral("status")).value_or(0);
    b.unique_ids = idTexts(model_json::requiredArray(r, QStringLiteral("unique_ids")).value_or(QJsonArray()));
    b.is_archive = model_json::requiredInt(r, QStringLiteral("is_archive")).value_or(0);
    // An error from any of the three reads ends here, so the substitute 0 or empty list never
    // reaches the caller.
    if (!r.ok()) {
        return ReadResult<BatchBlockStatus>::failure(*r.error());
    }
    return ReadResult<BatchBlockStatus>::success(std::move(b));
}

QJsonObject BatchBlockStatus::toJson() const {
    return QJsonObject{{QStringLiteral("status"), status},
                       {QStringLiteral("unique_ids"), QJsonArray::fromStringList(unique_ids)},
                       {QStringLiteral("is_archive"), is_archive}};
}

ReadResult<BatchDeleteStatus> BatchDeleteStatus::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    BatchDeleteStatus b;
    b.status = model_json::requiredInt(r, QStringLiteral("status")).value_or(0);
    b.unique_ids = idTexts(model_json::requiredArray(r, QStringLiteral("unique_ids")).value_or(QJsonArray()));
    // Only the two keys above are required; an "is_archive" in the input is not looked at.
    if (!r.ok()) {
        return ReadResult<BatchDeleteStatus>::failure(*r.error());
    }
    return ReadResult<BatchDeleteStatus>::success(std::move(b));
}

QJsonObject BatchDeleteStatus::toJson() const {
    return QJsonObject{{QStringLiteral("status"), status},
                       {QStringLiteral("unique_ids"), QJsonArray::fromStringList(unique_ids)}};
}

}  // namespace vorlen
