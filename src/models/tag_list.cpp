/*
 * Holds the data rules of a user's tag and of the rows that link a note to a tag or to a quoted
 * note. A tag comes in through TagList::fromJson, which fails on a wrong kind in its strict keys
 * but falls back for the others, and it leaves as a general map or as a table row. The pin, delete
 * and rename methods alter the tag in memory and end in markChanged, after which needsSending is
 * true. Storing and sending the tag is left to the caller.
 */
#include "models/tag_list.h"

#include "models/model_json.h"

#include <QJsonArray>

namespace vorlen {

using model_json::orNull;
using model_json::textOrNull;

namespace {

// Whole number from the value's text form; `absentValue` when the key is absent or null,
// nothing when the text is not a number.
std::optional<qint64> textNumber(const QJsonObject& o, const char* key, std::optional<qint64> absentValue) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return absentValue;
    }
    return json::wholeNumber(v);
}

}  // namespace

ReadResult<TagList> TagList::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    TagList t;
    t.id = r.strictInt(QStringLiteral("id"));
    t.name = r.strictString(QStringLiteral("name"));
    t.userId = r.strictString(QStringLiteral("userId"));
    t.original_name = r.strictString(QStringLiteral("original_name"));
    t.block_count = r.strictInt(QStringLiteral("block_count"));
    if (!r.ok()) {
        return ReadResult<TagList>::failure(*r.error());
    }
    // From here on nothing fails. Missing times become 0 and a missing status or action becomes 1,
    // but text that is no number leaves these four unset; the plain integers below turn to 0 in
    // both cases.
    t.update_time = textNumber(json, "update_time", 0);
    t.create_time = textNumber(json, "create_time", 0);
    t.status = textNumber(json, "status", 1);
    t.action = textNumber(json, "action", 1);
    t.is_pinned = textNumber(json, "is_pinned", 0).value_or(0);
    t.is_deleted = textNumber(json, "is_deleted", 0).value_or(0);
    t.sort = textNumber(json, "sort", 0).value_or(0);
    const QJsonValue state = json.value(QStringLiteral("sendState"));
    if (state.isUndefined() || state.isNull()) {
        t.sendState = UploadStatusType::uploadSuccess;
    } else {
        // An unreadable state counts as index 0, and an index with no enum value ends as
        // uploadSuccess, like a missing key.
        const qint64 index = json::wholeNumber(state).value_or(0);
        t.sendState = enumAtIndex<UploadStatusType>(index).value_or(UploadStatusType::uploadSuccess);
    }
    return ReadResult<TagList>::success(std::move(t));
}

QJsonObject TagList::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("update_time"), textOrNull(update_time)},
        {QStringLiteral("create_time"), textOrNull(create_time)},
        {QStringLiteral("status"), textOrNull(status)},
        {QStringLiteral("userId"), textOrNull(userId)},
        {QStringLiteral("action"), orNull(action)},
        {QStringLiteral("is_pinned"), is_pinned},
        {QStringLiteral("is_deleted"), is_deleted},
        {QStringLiteral("sort"), sort},
        {QStringLiteral("sendState"),
         sendState ? QJsonValue(enumIndex(*sendState)) : QJsonValue(QJsonValue::Null)},
    };
}

// Adds original_name, which toJson leaves out, and writes an unset sendState as 0 rather than
// null. The tag's own id is not used: only rowId puts an id in the row.
QJsonObject TagList::toDBJson(std::optional<qint64> rowId) const {
    QJsonObject o{
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("update_time"), textOrNull(update_time)},
        {QStringLiteral("create_time"), textOrNull(create_time)},
        {QStringLiteral("status"), textOrNull(status)},
        {QStringLiteral("userId"), textOrNull(userId)},
        {QStringLiteral("action"), orNull(action)},
        {QStringLiteral("is_pinned"), is_pinned},
        {QStringLiteral("is_deleted"), is_deleted},
        {QStringLiteral("sort"), sort},
        {QStringLiteral("original_name"), orNull(original_name)},
        {QStringLiteral("sendState"), sendState ? enumIndex(*sendState) : 0},
    };
    if (rowId) {
        o.insert(QStringLiteral("id"), *rowId);
    }
    return o;
}

// A tag has one action code, so the latest change replaces the one before: rename followed by
// pinnedTagOrCancel leaves 3, with the new name still in the fields.
void TagList::markChanged(qint64 code) {
    update_time = model_json::nowSeconds();
    sendState = UploadStatusType::notUpload;
    action = code;
}

void TagList::pinnedTagOrCancel() {
    // A pin value other than 0 or 1 stays as it is, yet the tag is still marked as changed.
    if (is_pinned == 1) {
        is_pinned = 0;
    } else if (is_pinned == 0) {
        is_pinned = 1;
    }
    markChanged(3);
}

void TagList::deleteTag() {
    is_deleted = 1;
    markChanged(1);
}

void TagList::rename(const QString& newName) {
    // Must come before name is overwritten. One step is kept: renaming a to b and then to c leaves
    // b here, and a list text held before is replaced.
    original_name = name;
    name = newName;
    markChanged(4);
}

bool TagList::needsSending() const {
    // An unset sendState equals none of these values, so the result is then false.
    return sendState == UploadStatusType::notUpload || sendState == UploadStatusType::uploadFail ||
           sendState == UploadStatusType::syncFail;
}

QStringList TagList::originalNames() const {
    if (!original_name || original_name->isEmpty()) {
        return {};
    }
    // The text ["a","b"] yields a and b; text that is not a JSON list, such as work, becomes a
    // list with that one name.
    if (const auto parsed = json::parse(original_name->toUtf8()); parsed && parsed->isArray()) {
        QStringList names;
        for (const QJsonValue& v : parsed->toArray()) {
            names << json::textForm(v);
        }
        return names;
    }
    return {*original_name};
}

ReadResult<BlockTagModel> BlockTagModel::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    BlockTagModel m;
    m.unique_id = r.strictString(QStringLiteral("unique_id"));
    m.name = r.strictString(QStringLiteral("name"));
    m.userId = r.strictString(QStringLiteral("userId"));
    m.status = r.strictString(QStringLiteral("status"));
    // A wrong kind in the four texts fails the row here; action is read after the check and has no
    // part in it.
    if (!r.ok()) {
        return ReadResult<BlockTagModel>::failure(*r.error());
    }
    // The link's change code arrives as an integer or as its decimal text.
    m.action = r.lenientInt(QStringLiteral("action"));
    return ReadResult<BlockTagModel>::success(std::move(m));
}

QJsonObject BlockTagModel::toJson() const {
    return QJsonObject{
        {QStringLiteral("unique_id"), orNull(unique_id)}, {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("userId"), orNull(userId)},       {QStringLiteral("status"), orNull(status)},
        {QStringLiteral("action"), orNull(action)},
    };
}

ReadResult<BlockQuoteBean> BlockQuoteBean::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    BlockQuoteBean b;
    b.title = r.strictString(QStringLiteral("title"));
    b.unique_id = r.strictString(QStringLiteral("unique_id"));
    b.quote_unique_id = r.strictString(QStringLiteral("quote_unique_id"));
    b.userId = r.strictString(QStringLiteral("userId"));
    // Unlike in the tag link above, the action must be an integer here, so its text form fails the
    // row.
    b.action = r.strictInt(QStringLiteral("action"));
    if (!r.ok()) {
        return ReadResult<BlockQuoteBean>::failure(*r.error());
    }
    return ReadResult<BlockQuoteBean>::success(std::move(b));
}

QJsonObject BlockQuoteBean::toJson() const {
    return QJsonObject{
        {QStringLiteral("title"), orNull(title)},
        {QStringLiteral("unique_id"), orNull(unique_id)},
        {QStringLiteral("quote_unique_id"), orNull(quote_unique_id)},
        {QStringLiteral("userId"), orNull(userId)},
        {QStringLiteral("action"), orNull(action)},
    };
}

}  // namespace vorlen
