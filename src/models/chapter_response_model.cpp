/*
 * Reads the answer of the chapter query with one json::Reader per object: first the chapters, each
 * through ChapterDataItem, then the status, and finish settles the result.
 */
#include "models/chapter_response_model.h"

namespace vorlen {

ReadResult<ChapterDataItem> ChapterDataItem::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ChapterDataItem c;
    (void)r.strictInt(QStringLiteral("id"));
    c.start = r.strictInt(QStringLiteral("start")).value_or(0);
    c.end = r.strictInt(QStringLiteral("end")).value_or(0);
    c.headline = model_read::text(r, QStringLiteral("headline"));
    c.summary = model_read::text(r, QStringLiteral("summary"));
    return model_read::finish(r, std::move(c));
}

// An absent chapters_data gives an empty list and an absent status gives 0, so isReady is then
// false.
ReadResult<ChapterResponseModel> ChapterResponseModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ChapterResponseModel m;
    m.chaptersData = model_read::objectList<ChapterDataItem>(r, QStringLiteral("chapters_data"))
                         .value_or(QList<ChapterDataItem>());
    m.status = r.strictInt(QStringLiteral("status")).value_or(0);
    return model_read::finish(r, std::move(m));
}

}  // namespace vorlen
