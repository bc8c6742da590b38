/*
 * Reads and writes the outcome of parsing an image: texts, content operations and a list of
 * images. In both types, fromJson passes one reader through all fields and leaves the verdict to
 * finish, and toJson writes the same keys back, with null for what is unset.
 */
#include "models/image_parse_model.h"

namespace vorlen {

using model_read::orNull;

ReadResult<ImageInfo> ImageInfo::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ImageInfo i;
    i.fileId = r.strictString(QStringLiteral("file_id"));
    i.url = r.strictString(QStringLiteral("url"));
    i.name = r.strictString(QStringLiteral("name"));
    i.size = r.strictInt(QStringLiteral("size"));
    i.path = r.strictString(QStringLiteral("path"));
    i.uniqueId = r.strictString(QStringLiteral("unique_id"));
    return model_read::finish(r, std::move(i));
}

// All six keys are written even when unset. They mirror the names read in fromJson, so rename a
// key in both methods or a written image will not read back.
QJsonObject ImageInfo::toJson() const {
    return {{QStringLiteral("file_id"), orNull(fileId)}, {QStringLiteral("url"), orNull(url)},
            {QStringLiteral("name"), orNull(name)},      {QStringLiteral("size"), orNull(size)},
            {QStringLiteral("path"), orNull(path)},      {QStringLiteral("unique_id"), orNull(uniqueId)}};
}

ReadResult<ImageParseModel> ImageParseModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ImageParseModel m;
    m.title = r.strictString(QStringLiteral("title"));
    // The nested lists go through the same reader as the plain fields, so finish judges the object
    // as a whole.
    m.content = model_read::objectList<ContentItem>(r, QStringLiteral("content"));
    m.summaryText = r.strictString(QStringLiteral("summary_text"));
    m.imgList = model_read::objectList<ImageInfo>(r, QStringLiteral("img_list"));
    m.originUrl = r.strictString(QStringLiteral("origin_url"));
    return model_read::finish(r, std::move(m));
}

// An unset list is written as null, which keeps it distinct from a list with no entries.
QJsonObject ImageParseModel::toJson() const {
    return {{QStringLiteral("title"), orNull(title)},
            {QStringLiteral("content"), model_read::toArrayOrNull(content)},
            {QStringLiteral("summary_text"), orNull(summaryText)},
            {QStringLiteral("img_list"), model_read::toArrayOrNull(imgList)},
            {QStringLiteral("origin_url"), orNull(originUrl)}};
}

}  // namespace vorlen
