/*
 * Converts the bodies of the tag sync messages between JSON and their models. Rename and delete
 * share blockContent, which builds one SyncTagAndContent per touched note and stops at the first
 * entry that is no map or fails on its id. Note content is treated more gently: if contentOf
 * cannot read it, the note keeps its id and an empty list. TagManagerSyncModel takes its values
 * from a map without any failure path.
 */
#include "models/tag_sync_models.h"

#include "models/model_json.h"
#include "models/model_log.h"
#include "models/required_reads.h"

namespace vorlen {

using model_json::orNull;

namespace {

ReadResult<ContentList> contentOf(const QJsonValue& v) {
    QJsonValue list = v;
    if (v.isString()) {
        // Text that does not parse becomes null, so the list check below reports it along with
        // other wrong kinds.
        list = json::parse(v.toString().toUtf8()).value_or(QJsonValue());
    }
    if (!list.isArray()) {
        return ReadResult<ContentList>::failure(
            {QStringLiteral("content"), QStringLiteral("list"), json::kindName(list)});
    }
    return contentListFromJson(list.toArray());
}

ReadResult<QList<SyncTagAndContent>> blockContent(json::Reader& r) {
    QList<SyncTagAndContent> out;
    const auto list = r.strictArray(QStringLiteral("block_content"));
    if (!r.ok()) {
        return ReadResult<QList<SyncTagAndContent>>::failure(*r.error());
    }
    // A missing block_content passes the check above without an error and gives an empty list.
    for (const QJsonValue& e : list.value_or(QJsonArray())) {
        if (!e.isObject()) {
            return ReadResult<QList<SyncTagAndContent>>::failure(
                {QStringLiteral("block_content"), QStringLiteral("list of maps"), json::kindName(e)});
        }
        auto item = SyncTagAndContent::fromJson(e.toObject());
        // One failing entry discards the entries already read, and the entry's own error is passed
        // on unchanged.
        if (!item.ok()) {
            return ReadResult<QList<SyncTagAndContent>>::failure(item.error());
        }
        out.append(std::move(item).value());
    }
    return ReadResult<QList<SyncTagAndContent>>::success(std::move(out));
}

QJsonArray blockContentJson(const QList<SyncTagAndContent>& list) {
    QJsonArray a;
    for (const auto& c : list) {
        a.append(c.toJson());
    }
    return a;
}

// Null stays null, an integer is itself, anything else is parsed from its text form.
std::optional<qint64> parseNullableInt(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    return json::wholeNumber(v);
}

}  // namespace

ReadResult<SyncTagAndContent> SyncTagAndContent::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    SyncTagAndContent c;
    // The empty fallback does not leave this method, since a failed required read is caught by the
    // next check.
    c.unique_id = model_json::requiredString(r, QStringLiteral("unique_id")).value_or(QString());
    if (!r.ok()) {
        return ReadResult<SyncTagAndContent>::failure(*r.error());
    }
    const QJsonValue content = json.value(QStringLiteral("content"));
    // Content that counts as empty is skipped without a log line.
    if (json::isNotEmpty(content)) {
        auto items = contentOf(content);
        if (items.ok()) {
            c.content = std::move(items).value();
        } else {
            // Logged rather than returned, because a failure here would make blockContent reject
            // the whole message over one note. Afterwards the note looks the same as one with
            // empty content, and toJson omits the key.
            qCCritical(lcModels).noquote() << "tag sync content:" << items.error().message() << c.unique_id;
        }
    }
    return ReadResult<SyncTagAndContent>::success(std::move(c));
}

QJsonObject SyncTagAndContent::toJson() const {
    QJsonObject o{{QStringLiteral("unique_id"), unique_id}};
    if (!content.isEmpty()) {
        o.insert(QStringLiteral("content"), contentListToJson(content));
    }
    return o;
}

ReadResult<TagRenameSyncModel> TagRenameSyncModel::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    TagRenameSyncModel m;
    // Taken raw and past the reader, so it cannot fail the body; it is undefined when the key is
    // missing.
    m.old_name = json.value(QStringLiteral("old_name"));
    m.new_name = model_json::requiredString(r, QStringLiteral("new_name")).value_or(QString());
    if (!r.ok()) {
        return ReadResult<TagRenameSyncModel>::failure(*r.error());
    }
    auto content = blockContent(r);
    if (!content.ok()) {
        return ReadResult<TagRenameSyncModel>::failure(content.error());
    }
    m.block_content = std::move(content).value();
    return ReadResult<TagRenameSyncModel>::success(std::move(m));
}

QJsonObject TagRenameSyncModel::toJson() const {
    // Qt drops a key whose value is undefined, so a missing old_name is turned into null to keep
    // the key in the body.
    return QJsonObject{{QStringLiteral("old_name"), old_name.isUndefined() ? QJsonValue() : old_name},
                       {QStringLiteral("new_name"), new_name},
                       {QStringLiteral("block_content"), blockContentJson(block_content)}};
}

ReadResult<TagDeleteSyncModel> TagDeleteSyncModel::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    TagDeleteSyncModel m;
    // The 0 only fills the field until the check below; a missing flag fails the body instead of
    // reading as 0.
    m.is_only_delete = model_json::requiredInt(r, QStringLiteral("is_only_delete")).value_or(0);
    m.name = json.value(QStringLiteral("name"));
    if (!r.ok()) {
        return ReadResult<TagDeleteSyncModel>::failure(*r.error());
    }
    auto content = blockContent(r);
    if (!content.ok()) {
        return ReadResult<TagDeleteSyncModel>::failure(content.error());
    }
    m.block_content = std::move(content).value();
    return ReadResult<TagDeleteSyncModel>::success(std::move(m));
}

QJsonObject TagDeleteSyncModel::toJson() const {
    return QJsonObject{{QStringLiteral("is_only_delete"), is_only_delete},
                       {QStringLiteral("name"), name.isUndefined() ? QJsonValue() : name},
                       {QStringLiteral("block_content"), blockContentJson(block_content)}};
}

TagManagerSyncModel TagManagerSyncModel::fromJson(const QJsonObject& json) {
    TagManagerSyncModel m;
    const QJsonValue name = json.value(QStringLiteral("name"));
    // A name of another kind is taken in its text form: the number 12 becomes the text 12.
    m.name = (name.isUndefined() || name.isNull()) ? QString() : json::textForm(name);
    m.is_pinned = parseNullableInt(json, QStringLiteral("is_pinned"));
    m.is_deleted = parseNullableInt(json, QStringLiteral("is_deleted"));
    // create_time is a plain integer and needs a fallback, while the other numbers may stay unset
    // and then go out through orNull.
    m.create_time = parseNullableInt(json, QStringLiteral("create_time")).value_or(0);
    m.update_time = parseNullableInt(json, QStringLiteral("update_time"));
    m.sort = parseNullableInt(json, QStringLiteral("sort"));
    return m;
}

QJsonObject TagManagerSyncModel::toJson() const {
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("is_pinned"), orNull(is_pinned)},
        {QStringLiteral("is_deleted"), orNull(is_deleted)},
        {QStringLiteral("create_time"), create_time},
        {QStringLiteral("update_time"), orNull(update_time)},
        {QStringLiteral("sort"), orNull(sort)},
    };
}

}  // namespace vorlen
