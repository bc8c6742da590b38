/*
 * Turns attachment objects into Media values and back. mediaListFromJson hands each list element
 * to Media::fromJson, which pulls the fields through a json::Reader and asks that reader for its
 * verdict once, after the last field. Nested objects are read by their own models, and a failure
 * there is passed up with the parent key in front. Writing takes three forms: toJson and
 * toLongNoteJson leave unset fields out, while UpdateMedia::toJson writes them as null.
 */
#include "models/media.h"

#include "models/model_json.h"
#include "models/model_log.h"

#include <QJsonArray>

namespace vorlen {

using model_json::orNull;

namespace {

// A missing key and an explicit null count alike, so a null cannot replace a value already read
// from another key.
bool present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// Converts without the Reader, so a value that is not a whole number does not record a failure
// there.
std::optional<qint64> numberIfPresent(const QJsonObject& o, const QString& key) {
    return present(o, key) ? json::wholeNumber(o.value(key)) : std::nullopt;
}

// With no separator both searches give -1, so the text is kept from index 0, whole. In "a/b\c.png"
// the later separator, at 3, wins and leaves "c.png"; a path ending in a separator leaves empty
// text.
QString lastPathSegment(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// An object is read as it stands (its failure fails the attachment); a text that does not
// hold a readable object is only noted, never a failure.
std::optional<ResIframeContentModel> iframeFrom(const QJsonValue& v, json::Reader& r) {
    if (v.isObject()) {
        auto read = ResIframeContentModel::fromJson(v.toObject());
        if (!read.ok()) {
            const json::ReadError e = read.error();
            // The prefix keeps the error traceable from the attachment: a nested key "x" is
            // reported as "iframe_content.x".
            r.fail(QStringLiteral("iframe_content.") + e.key, e.expected, e.found);
            return std::nullopt;
        }
        return std::move(read).value();
    }
    // Empty text counts as no content and is passed over without a log line.
    if (v.isString() && !v.toString().isEmpty()) {
        const auto decoded = json::parse(v.toString().toUtf8());
        if (decoded && decoded->isObject()) {
            auto read = ResIframeContentModel::fromJson(decoded->toObject());
            if (read.ok()) {
                return std::move(read).value();
            }
        }
        // Reached when the text does not parse, parses to something other than an object, or holds
        // an object that the model rejects.
        qCDebug(lcModels) << "格式异常"
                          << "iframe_content is not a readable object";
    }
    return std::nullopt;
}

// The optional's type selects the overload. An unset value leaves the key out, so a reader sees it
// as missing rather than null.
void put(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}
void put(QJsonObject& o, const char* key, const std::optional<qint64>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}
void put(QJsonObject& o, const char* key, const std::optional<QJsonObject>& v) {
    if (v) {
        o.insert(QLatin1String(key), *v);
    }
}
// For nested models, which need their own toJson before they can be inserted.
template <typename T>
void putModel(QJsonObject& o, const char* key, const std::optional<T>& v) {
    if (v) {
        o.insert(QLatin1String(key), v->toJson());
    }
}

}  // namespace

ReadResult<Media> Media::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    Media m;
    // A non-text "id" is ignored, and a present "file_id" then replaces whatever was read: "id" of
    // "a" with "file_id" of "b" gives "b".
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (id.isString()) {
        m.id = id.toString();
    }
    if (present(json, QStringLiteral("file_id"))) {
        m.id = r.strictString(QStringLiteral("file_id"));
    }
    m.path = r.strictString(QStringLiteral("path"));
    m.name = r.strictString(QStringLiteral("name"));
    m.size = r.lenientInt(QStringLiteral("size"), 0);
    if (present(json, QStringLiteral("file_duration"))) {
        m.duration = r.lenientInt(QStringLiteral("file_duration"), 0);
    }
    // Read after "file_duration" so that it takes precedence: 5 there and 7 here gives 7. A null
    // here keeps the 5.
    if (present(json, QStringLiteral("duration"))) {
        m.duration = r.lenientInt(QStringLiteral("duration"), 0);
    }
    m.locationThumbPath = r.strictString(QStringLiteral("locationThumbPath"));
    m.locationPath = r.strictString(QStringLiteral("locationPath"));
    m.url = r.strictString(QStringLiteral("url"));
    m.isTranslationText = r.strictInt(QStringLiteral("isTranslationText"));
    m.translationText = r.strictString(QStringLiteral("translationText"));
    // Without a creation time the field holds empty text instead of being unset, so toJson still
    // writes "create_time", as "".
    m.createTime = present(json, QStringLiteral("create_time"))
                       ? json::textForm(json.value(QStringLiteral("create_time")))
                       : QString();
    m.action = r.lenientInt(QStringLiteral("action"), 0);
    m.metaInfo = r.strictObject(QStringLiteral("meta_info"));
    m.width = r.lenientInt(QStringLiteral("width"));
    m.height = r.lenientInt(QStringLiteral("height"));
    // Must follow the reads of both name and path. Only an unset name is derived; an empty one
    // that was sent stays empty.
    if (!m.name && m.path) {
        m.name = lastPathSegment(*m.path);
    }
    if (const auto oss = r.strictObject(QStringLiteral("uploadOssBean"))) {
        auto read = UploadOssBean::fromJson(*oss);
        if (read.ok()) {
            m.uploadOssBean = std::move(read).value();
        } else {
            const json::ReadError e = read.error();
            r.fail(QStringLiteral("uploadOssBean.") + e.key, e.expected, e.found);
        }
    }
    m.style = r.strictString(QStringLiteral("style"));
    // Empty values are filtered out first and leave the status unset.
    if (json::isNotEmpty(json.value(QStringLiteral("embedding_status")))) {
        m.embeddingStatus = json::wholeNumber(json.value(QStringLiteral("embedding_status")));
    }
    m.isIframe = numberIfPresent(json, QStringLiteral("is_iframe"));
    // The reader is passed along so that a bad object here can fail the whole attachment.
    m.iframeContent = iframeFrom(json.value(QStringLiteral("iframe_content")), r);
    m.sourceType = numberIfPresent(json, QStringLiteral("source_type"));
    m.sort = numberIfPresent(json, QStringLiteral("sort"));
    // Stays behind the last read, since the nested reads above also report into r; one recorded
    // failure discards the whole Media.
    if (!r.ok()) {
        return ReadResult<Media>::failure(*r.error());
    }
    return ReadResult<Media>::success(std::move(m));
}

QJsonObject Media::toLongNoteJson() const {
    QJsonObject json;
    if (id) {
        json.insert(QStringLiteral("file_id"), *id);
    }
    if (path) {
        json.insert(QStringLiteral("path"), *path);
    }
    // Only the duration drops a zero; a size or action of 0 is still written.
    if (duration && *duration != 0) {
        json.insert(QStringLiteral("duration"), *duration);
    }
    if (size) {
        json.insert(QStringLiteral("size"), *size);
    }
    if (action) {
        json.insert(QStringLiteral("action"), *action);
    }
    if (width) {
        json.insert(QStringLiteral("width"), *width);
    }
    if (height) {
        json.insert(QStringLiteral("height"), *height);
    }
    if (style) {
        json.insert(QStringLiteral("style"), *style);
    }
    return json;
}

// The output can be read back by fromJson: it accepts "file_duration", and both id keys carry the
// same value. The type is not written, so it is lost on the way.
QJsonObject Media::toJson() const {
    QJsonObject o;
    put(o, "id", id);
    put(o, "file_id", id);
    put(o, "path", path);
    put(o, "url", url);
    put(o, "name", name);
    put(o, "size", size);
    put(o, "action", action);
    put(o, "locationThumbPath", locationThumbPath);
    put(o, "meta_info", metaInfo);
    put(o, "file_duration", duration);
    put(o, "locationPath", locationPath);
    put(o, "isTranslationText", isTranslationText);
    put(o, "translationText", translationText);
    put(o, "create_time", createTime);
    put(o, "width", width);
    put(o, "height", height);
    put(o, "style", style);
    putModel(o, "uploadOssBean", uploadOssBean);
    put(o, "embedding_status", embeddingStatus);
    put(o, "is_iframe", isIframe);
    putModel(o, "iframe_content", iframeContent);
    put(o, "source_type", sourceType);
    put(o, "sort", sort);
    return o;
}

// An unset argument means "keep", so this method cannot clear an id, path, url or action.
Media Media::copyWith(const CopyArgs& args) const {
    Media m = *this;
    if (args.action) {
        m.action = args.action;
    }
    if (args.id) {
        m.id = args.id;
    }
    if (args.path) {
        m.path = args.path;
    }
    if (args.url) {
        m.url = args.url;
    }
    // With the time gone, ModelCreator::CreateUpMedia stamps an entry made from the copy with the
    // current time.
    m.createTime.reset();
    m.type.reset();
    return m;
}

QJsonObject UpdateMedia::toJson() const {
    return QJsonObject{
        {QStringLiteral("file_id"), orNull(file_id)},
        {QStringLiteral("path"), orNull(path)},
        {QStringLiteral("url"), orNull(url)},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("size"), orNull(size)},
        {QStringLiteral("duration"), orNull(duration)},
        {QStringLiteral("create_time"), orNull(create_time)},
        {QStringLiteral("action"), orNull(action)},
    };
}

ReadResult<MediaList> mediaListFromJson(const QJsonArray& array) {
    MediaList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        // The index goes into the error key, so a number in second place is reported at
        // "attachment[1]".
        if (!v.isObject()) {
            return ReadResult<MediaList>::failure(
                {QStringLiteral("attachment[%1]").arg(i), QStringLiteral("map"), json::kindName(v)});
        }
        auto media = Media::fromJson(v.toObject());
        // The element's error is handed on unchanged and elements already read are dropped; there
        // is no partial list.
        if (!media.ok()) {
            return ReadResult<MediaList>::failure(media.error());
        }
        list.append(std::move(media).value());
    }
    return ReadResult<MediaList>::success(std::move(list));
}

QJsonArray mediaListToJson(const MediaList& list) {
    QJsonArray out;
    for (const auto& m : list) {
        out.append(m.toJson());
    }
    return out;
}

}  // namespace vorlen
