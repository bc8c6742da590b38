/*
 * Reads a note pushed by the sync socket into a SyncInsertBlock and writes it out again as a JSON
 * map. The helpers of the read share one json::Reader: they record failures in it, and fromJson
 * turns the recorded error into its failure result. The id, type and content come first, then the
 * flags, then the lists, and the reader is checked between these stages. On the way out some unset
 * fields become null while others lose their key.
 */
#include "models/sync_insert_block.h"

#include "foundation/ui_cons.h"
#include "models/model_json.h"
#include "models/model_log.h"

namespace vorlen {

using model_json::orNull;

namespace {

bool present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// The list under `key` whose entries must all be maps; records a failure otherwise.
std::optional<QJsonArray> mapEntries(const QString& key, json::Reader& r) {
    const auto list = r.strictArray(key);
    // strictArray gives nothing both for a missing list and for a wrong kind; only the second
    // leaves an error in r, so callers must look at r.ok().
    if (!list) {
        return std::nullopt;
    }
    for (const QJsonValue& e : *list) {
        if (!e.isObject()) {
            r.fail(key, QStringLiteral("list of maps"), json::kindName(e));
            return std::nullopt;
        }
    }
    return list;
}

// Content may come as a list or as the JSON text of one: the text [] yields a set but empty list,
// while missing or null content leaves b.content unset and still succeeds. Each false return
// follows an r.fail, which fromJson relies on when it dereferences r.error().
bool readContent(const QJsonObject& json, SyncInsertBlock& b, json::Reader& r) {
    QJsonValue v = json.value(QStringLiteral("content"));
    if (v.isString()) {
        const auto parsed = json::parse(v.toString().toUtf8());
        if (!parsed || !parsed->isArray()) {
            r.fail(QStringLiteral("content"), QStringLiteral("JSON list"), QStringLiteral("text"));
            return false;
        }
        v = *parsed;
    }
    if (v.isUndefined() || v.isNull()) {
        return true;
    }
    if (!v.isArray()) {
        r.fail(QStringLiteral("content"), QStringLiteral("list"), json::kindName(v));
        return false;
    }
    b.content = v.toArray();
    return true;
}

void readAttr(const QJsonObject& json, SyncInsertBlock& b) {
    const QJsonValue v = json.value(QStringLiteral("attr"));
    // An empty text counts as no attr, so it is passed over without a log entry.
    if (v.isUndefined() || v.isNull() || v == QJsonValue(QString())) {
        return;
    }
    if (!v.isObject()) {
        qCCritical(lcModels) << "SyncInsertBlock attr ====>"
                             << "not a map"
                             << ", " << json::kindName(v);
        return;
    }
    b.attr = v.toObject();
}

// Fills the three lists in turn. A failure inside mapEntries does not return at once but shows in
// the closing r.ok(). An entry that fails its own parser ends the read here, and its error is
// copied into r so that fromJson can report it.
bool readLists(SyncInsertBlock& b, json::Reader& r) {
    if (const auto quotes = mapEntries(QStringLiteral("quotes"), r)) {
        QList<QJsonObject> list;
        for (const QJsonValue& q : *quotes) {
            list.append(q.toObject());
        }
        b.quotes = std::move(list);
    }
    if (const auto media = mapEntries(QStringLiteral("attachment"), r)) {
        auto list = mediaListFromJson(*media);
        if (!list.ok()) {
            r.fail(list.error().key, list.error().expected, list.error().found);
            return false;
        }
        b.attachment = std::move(list).value();
    }
    if (const auto tags = mapEntries(QStringLiteral("block_tags"), r)) {
        QList<BlockTags> list;
        for (const QJsonValue& t : *tags) {
            auto tag = BlockTags::fromJson(t.toObject());
            if (!tag.ok()) {
                r.fail(tag.error().key, tag.error().expected, tag.error().found);
                return false;
            }
            list.append(std::move(tag).value());
        }
        b.block_tags = std::move(list);
    }
    return r.ok();
}

}  // namespace

ReadResult<BlockTags> BlockTags::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    BlockTags t;
    t.name = r.strictString(QStringLiteral("name"));
    if (!r.ok()) {
        return ReadResult<BlockTags>::failure(*r.error());
    }
    // contains() is also true for an explicit null, so null goes to lenientInt and only a missing
    // key gives 0 directly.
    t.action = json.contains(QStringLiteral("action")) ? r.lenientInt(QStringLiteral("action")) : 0;
    return ReadResult<BlockTags>::success(std::move(t));
}

QJsonObject BlockTags::toJson() const {
    return QJsonObject{{QStringLiteral("action"), orNull(action)}, {QStringLiteral("name"), orNull(name)}};
}

ReadResult<SyncInsertBlock> SyncInsertBlock::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    SyncInsertBlock b;
    b.unique_id = r.strictString(QStringLiteral("unique_id"));
    const auto type = r.strictInt(QStringLiteral("type"));
    // strictInt lets a missing type pass, so the failure is recorded here; the dereference of type
    // further down depends on it.
    if (r.ok() && !type) {
        r.fail(QStringLiteral("type"), QStringLiteral("int"),
               json::kindName(json.value(QStringLiteral("type"))));
    }
    if (!r.ok() || !readContent(json, b, r)) {
        return ReadResult<SyncInsertBlock>::failure(*r.error());
    }
    b.type = UICons::getBlockTypeString(*type);
    readAttr(json, b);
    b.status = r.strictInt(QStringLiteral("status"));
    b.is_collect = r.strictInt(QStringLiteral("is_collect"));
    b.is_todo = r.strictInt(QStringLiteral("is_todo"));
    b.todo_time = r.strictString(QStringLiteral("todo_time"));
    b.share_parse_task_status = r.strictInt(QStringLiteral("share_parse_task_status"));
    b.folder_id = r.lenientString(QStringLiteral("folder_id"));
    b.is_top = r.lenientInt(QStringLiteral("is_top"));
    if (!r.ok() || !readLists(b, r)) {
        return ReadResult<SyncInsertBlock>::failure(*r.error());
    }
    // Without a value the count stays unset and toJson omits it; is_imported below becomes 0
    // instead.
    if (present(json, QStringLiteral("number_of_words"))) {
        b.number_of_words = r.lenientInt(QStringLiteral("number_of_words"), 0);
    }
    b.is_imported = present(json, QStringLiteral("is_imported")) ? r.lenientInt(QStringLiteral("is_imported"))
                                                                 : std::optional<qint64>(0);
    return ReadResult<SyncInsertBlock>::success(std::move(b));
}

// The type goes out as the block-type name, while fromJson expects the pushed number, so this map
// is not input for fromJson.
QJsonObject SyncInsertBlock::toJson() const {
    QJsonObject o{
        {QStringLiteral("unique_id"), orNull(unique_id)},
        {QStringLiteral("type"), orNull(type)},
        {QStringLiteral("status"), orNull(status)},
        {QStringLiteral("is_collect"), orNull(is_collect)},
        {QStringLiteral("is_todo"), orNull(is_todo)},
        {QStringLiteral("todo_time"), orNull(todo_time)},
        {QStringLiteral("share_parse_task_status"), orNull(share_parse_task_status)},
        {QStringLiteral("is_imported"), orNull(is_imported)},
    };
    // From here on an unset field leaves no key, in contrast to the nulls above; a set but empty
    // list is still written.
    if (content) {
        o.insert(QStringLiteral("content"), *content);
    }
    if (attr) {
        o.insert(QStringLiteral("attr"), *attr);
    }
    if (attachment) {
        o.insert(QStringLiteral("attachment"), mediaListToJson(*attachment));
    }
    if (block_tags) {
        QJsonArray tags;
        for (const auto& t : *block_tags) {
            tags.append(t.toJson());
        }
        o.insert(QStringLiteral("block_tags"), tags);
    }
    if (quotes) {
        QJsonArray list;
        for (const auto& q : *quotes) {
            list.append(q);
        }
        o.insert(QStringLiteral("quotes"), list);
    }
    if (number_of_words) {
        o.insert(QStringLiteral("number_of_words"), *number_of_words);
    }
    if (folder_id) {
        o.insert(QStringLiteral("folder_id"), *folder_id);
    }
    if (is_top) {
        o.insert(QStringLiteral("is_top"), *is_top);
    }
    return o;
}

}  // namespace vorlen
