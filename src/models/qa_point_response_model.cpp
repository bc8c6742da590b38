/*
 * Converts question-and-answer points between JSON and models. The response reads its list by way
 * of the point model and writes it back point by point, in order.
 */
#include "models/qa_point_response_model.h"

#include <QJsonArray>

namespace vorlen {

ReadResult<QAPointModel> QAPointModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    QAPointModel p;
    p.question = model_read::text(r, QStringLiteral("question"));
    p.answer = model_read::text(r, QStringLiteral("answer"));
    return model_read::finish(r, std::move(p));
}

QJsonObject QAPointModel::toJson() const {
    return {{QStringLiteral("question"), question}, {QStringLiteral("answer"), answer}};
}

ReadResult<QAPointResponseModel> QAPointResponseModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    QAPointResponseModel m;
    m.status = r.strictInt(QStringLiteral("status")).value_or(0);
    // A missing list ends up empty here; errors are left to finish, which gets the same reader.
    m.list = model_read::objectList<QAPointModel>(r, QStringLiteral("list")).value_or(QList<QAPointModel>());
    m.markdown = r.strictString(QStringLiteral("markdown"));
    m.overview = r.strictString(QStringLiteral("overview"));
    return model_read::finish(r, std::move(m));
}

QJsonObject QAPointResponseModel::toJson() const {
    QJsonArray points;
    for (const QAPointModel& p : list) {
        points.append(p.toJson());
    }
    // These two keys are written even for status 0 and no points. The optional texts are added
    // below only when set, so an empty text is still written while an unset one leaves no key.
    QJsonObject o{{QStringLiteral("status"), status}, {QStringLiteral("list"), points}};
    if (markdown) {
        o.insert(QStringLiteral("markdown"), *markdown);
    }
    if (overview) {
        o.insert(QStringLiteral("overview"), *overview);
    }
    return o;
}

}  // namespace vorlen
