/*
 * Builds the body that sends one note to the server, from either a database row or a note object.
 * Row reading has two stages: plain fields are read strictly and can fail the whole call, then
 * content, attachments, tags and quotes are converted leniently and may end unset. Content and
 * attachments pass through their models and back, so what goes out has the models' form rather
 * than the raw text of the row. Writing decides key by key whether to send, null or omit a field,
 * and the vault flag holds back readable parts of the note.
 */
#include "models/upload_block.h"

#include "foundation/ui_cons.h"
#include "models/content_bean.h"
#include "models/content_item.h"
#include "models/media.h"
#include "models/model_json.h"
#include "models/model_log.h"

namespace vorlen {

using model_json::orNull;

namespace {

QJsonArray toArray(const QList<QJsonObject>& list) {
    QJsonArray a;
    for (const auto& o : list) {
        a.append(o);
    }
    return a;
}

// All or nothing: a single element that is not an object discards the list, so a partial set of
// links is never passed on.
std::optional<QList<QJsonObject>> mapList(const QJsonValue& v) {
    if (!v.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> list;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject()) {
            return std::nullopt;
        }
        list.append(e.toObject());
    }
    return list;
}

// Attachments of a row in their stored form; nothing (logged) when the row's value is broken.
std::optional<QList<QJsonObject>> rowAttachments(const QJsonObject& row) {
    const QJsonValue v = row.value(QStringLiteral("attachment"));
    // A row without attachments is normal and is not logged, unlike the broken values below.
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    QJsonValue list = v;
    // The row may hold the list itself or its JSON text. Text that does not parse turns into null
    // and so falls into the same logged branch as a wrong kind.
    if (v.isString()) {
        list = json::parse(v.toString().toUtf8()).value_or(QJsonValue());
    }
    if (!list.isArray()) {
        qCCritical(lcModels) << "upload attachment is not a JSON list; unique_id"
                             << json::textForm(row.value(QStringLiteral("unique_id")));
        return std::nullopt;
    }
    auto media = mediaListFromJson(list.toArray());
    if (!media.ok()) {
        qCCritical(lcModels).noquote() << "upload attachment:" << media.error().message();
        return std::nullopt;
    }
    QList<QJsonObject> out;
    for (const auto& m : media.value()) {
        out.append(m.toJson());
    }
    return out;
}

// Quote links of a vault note keep their ids but not the quoted notes' titles.
QJsonArray quotesForWire(const QList<QJsonObject>& quotes, bool vault) {
    QJsonArray a;
    // Iterates by value on purpose: the title is removed from a copy, and the block's own quotes
    // keep it.
    for (QJsonObject q : quotes) {
        if (vault) {
            q.remove(QStringLiteral("title"));
        }
        a.append(q);
    }
    return a;
}

}  // namespace

std::optional<QJsonArray> UploadBlock::toContent(const QJsonObject& row) {
    const QJsonValue v = row.value(QStringLiteral("content"));
    // Counts elements for a list and characters for a text, and serves both as the emptiness test
    // and as the size in the log. A number or object counts as 0 and is treated as absent, without
    // a log line.
    const qsizetype length = v.isArray() ? v.toArray().size() : v.isString() ? v.toString().size() : 0;
    if (length == 0) {
        return std::nullopt;
    }
    QJsonValue list = v;
    if (v.isString()) {
        // The four-letter text "null" means a note without content and gives an empty list, which
        // is sent as []; an absent value gives nothing and is sent as null.
        if (v.toString() == QLatin1String("null")) {
            return QJsonArray();
        }
        list = json::parse(v.toString().toUtf8()).value_or(QJsonValue());
    }
    // A wrong kind is shaped into the same failure type as a bad element, so one branch below
    // handles and logs both.
    auto items = list.isArray()
                     ? contentListFromJson(list.toArray())
                     : ReadResult<ContentList>::failure(
                           {QStringLiteral("content"), QStringLiteral("list"), json::kindName(list)});
    if (!items.ok()) {
        // The id and the size only: the note's text stays out of the log.
        qCCritical(lcModels).noquote()
            << "笔记文本解析报错: " << items.error().message()
            << json::textForm(row.value(QStringLiteral("unique_id"))) << "content length" << length;
        return std::nullopt;
    }
    return contentListToJson(items.value());
}

ReadResult<UploadBlock> UploadBlock::fromJson(const QJsonObject& row) {
    json::Reader r(row);
    UploadBlock b;
    b.unique_id = r.strictString(QStringLiteral("unique_id"));
    b.parent_id = r.strictString(QStringLiteral("parent_id"));
    b.nonce = r.strictString(QStringLiteral("nonce"));
    b.secret_content = r.strictString(QStringLiteral("secret_content"));
    b.secret_attachment = r.strictString(QStringLiteral("secret_attachment"));
    b.original_content = r.strictString(QStringLiteral("original_content"));
    b.is_collect = r.strictInt(QStringLiteral("is_collect"));
    b.is_todo = r.strictInt(QStringLiteral("is_todo"));
    b.type = r.strictInt(QStringLiteral("type"));
    b.status = r.strictInt(QStringLiteral("status"));
    b.create_time = r.strictInt(QStringLiteral("create_time"));
    b.folder_id = r.strictInt(QStringLiteral("folder_id"));
    b.is_vault = r.strictInt(QStringLiteral("is_vault"));
    b.book_id = r.strictInt(QStringLiteral("book_id"));
    // The row spells this key "soundType", while toJson sends it as "sound_type".
    b.sound_type = r.strictInt(QStringLiteral("soundType"));
    // One check covers the strict reads above, since the reader holds on to a failure. It stands
    // before the lenient part so that a rejected row is not converted or logged for its content.
    if (!r.ok()) {
        return ReadResult<UploadBlock>::failure(*r.error());
    }
    b.content = toContent(row);
    b.attachment = rowAttachments(row);
    b.block_tags = mapList(row.value(QStringLiteral("block_tags")));
    b.quotes = mapList(row.value(QStringLiteral("blockQuoteList")));
    return ReadResult<UploadBlock>::success(std::move(b));
}

UploadBlock UploadBlock::fromNote(const ContentBean& note) {
    UploadBlock b;
    // A missing id becomes an empty text here, so toJson sends "" where a row without an id sends
    // null.
    b.unique_id = note.unique_id.value_or(QString());
    // An empty parent id is left unset, which makes toJson drop the key instead of sending an
    // empty parent.
    if (note.parentId && !note.parentId->isEmpty()) {
        b.parent_id = note.parentId;
    }
    b.content = note.content ? contentListToJson(*note.content) : QJsonArray();
    b.type = note.type ? UICons::getBlockTypeInt(*note.type) : 1;
    b.create_time = note.create_time;
    b.status = note.status;
    b.is_collect = note.is_collect;
    b.is_todo = note.is_todo;
    b.original_content = note.voiceConvertText;
    b.sound_type = note.soundType;
    b.is_parse = IsParse::unParse;
    return b;
}

QJsonObject UploadBlock::toJson() const {
    const bool vault = isVault();
    QJsonObject o;
    o.insert(QStringLiteral("unique_id"), orNull(unique_id));
    // Omitted when unset, while the id above is sent as null; the optional keys below follow one
    // pattern or the other, so keep each as it is.
    if (parent_id) {
        o.insert(QStringLiteral("parent_id"), *parent_id);
    }
    // For a vault note the key is missing altogether, not null. Attachments, tags and the
    // converted voice text are guarded the same way, and a new field with readable note text needs
    // the same check.
    if (!vault) {
        o.insert(QStringLiteral("content"), content ? QJsonValue(*content) : QJsonValue(QJsonValue::Null));
    }
    o.insert(QStringLiteral("type"), orNull(type));
    o.insert(QStringLiteral("status"), orNull(status));
    o.insert(QStringLiteral("is_collect"), orNull(is_collect));
    o.insert(QStringLiteral("is_todo"), orNull(is_todo));
    if (!vault && attachment && !attachment->isEmpty()) {
        o.insert(QStringLiteral("attachment"), toArray(*attachment));
    }
    o.insert(QStringLiteral("todo_time"), QString());
    o.insert(QStringLiteral("create_time"), orNull(create_time));
    if (!vault && block_tags && !block_tags->isEmpty()) {
        o.insert(QStringLiteral("block_tags"), toArray(*block_tags));
    }
    // Quotes are sent for vault notes too, since the links are needed there; the helper takes out
    // the titles.
    if (quotes && !quotes->isEmpty()) {
        o.insert(QStringLiteral("quotes"), quotesForWire(*quotes, vault));
    }
    o.insert(QStringLiteral("is_parse"), is_parse ? enumNumber(*is_parse) : 0);
    // Only positive ids are sent, so 0 and unset both mean that the key is absent; the book id
    // below follows the same rule.
    if (folder_id && *folder_id > 0) {
        o.insert(QStringLiteral("folder_id"), *folder_id);
    }
    o.insert(QStringLiteral("is_vault"), orNull(is_vault));
    // Sent for plain notes as well, as null when unset, so these keys are present in both kinds of
    // body.
    o.insert(QStringLiteral("nonce"), orNull(nonce));
    o.insert(QStringLiteral("secret_content"), orNull(secret_content));
    o.insert(QStringLiteral("secret_attachment"), orNull(secret_attachment));
    if (sound_type) {
        o.insert(QStringLiteral("sound_type"), *sound_type);
    }
    if (original_content && !vault) {
        o.insert(QStringLiteral("original_content"), *original_content);
    }
    if (book_id && *book_id > 0) {
        o.insert(QStringLiteral("book_id"), *book_id);
    }
    return o;
}

QByteArray UploadBlock::toJsonText() const {
    // QJsonObject keeps its keys sorted, so the order of the inserts in toJson does not influence
    // the resulting text.
    return json::compact(toJson());
}

}  // namespace vorlen
