/*
 * Turns a pushed parse result into a typed value and back-fills what the note needs. Type, folder
 * and attachments are read first, then the content array is built into a note, so a failure in the
 * text still leaves the earlier fields usable. The attachment list is derived on request from the
 * stored resources.
 */
#include "sharing/parse_task_result.h"

#include <QJsonArray>

#include "foundation/cons.h"
#include "foundation/local_log.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/note_text.h"

namespace vorlen::sharing {

namespace {

/// An integer given as a number or as decimal text.
std::optional<qint64> wholeOf(const QJsonValue& v) {
    // JSON numbers arrive as doubles, so 3.0 gives 3 while 3.5 gives none. Text is trimmed first:
    // " 42 " gives 42, "4.2" gives none.
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d))
                   ? std::optional<qint64>(static_cast<qint64>(d))
                   : std::nullopt;
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

ParseResource ParseResource::fromJson(const QJsonObject& json) {
    ParseResource r;
    if (json.value(QStringLiteral("attachment")).isObject()) {
        ReadResult<Media> media = Media::fromJson(json.value(QStringLiteral("attachment")).toObject());
        // An unreadable attachment is dropped but its address is kept; attachments() later skips
        // such an entry.
        if (media.ok()) {
            r.attachment = std::move(media).value();
        }
    }
    r.resources = json.value(QStringLiteral("resources")).toString();
    return r;
}

QJsonObject ParseResource::toJson() const {
    QJsonObject o{{QStringLiteral("resources"), resources}};
    if (attachment) {
        o.insert(QStringLiteral("attachment"), attachment->toJson());
    }
    return o;
}

ParseTaskResult ParseTaskResult::fromJson(const QJsonObject& payload, qint64 parseTag) {
    ParseTaskResult r;
    r.type = UICons::getBlockTypeString(wholeOf(payload.value(QStringLiteral("type"))).value_or(0));
    r.folderId = wholeOf(payload.value(QStringLiteral("folder_id")));
    const QJsonValue resources = payload.value(QStringLiteral("resources"));
    // An empty array still counts as present, so hasResources() is true for it and false when the
    // key is missing or not an array.
    if (resources.isArray()) {
        QList<ParseResource> list;
        for (const QJsonValue& v : resources.toArray()) {
            list.append(ParseResource::fromJson(v.toObject()));
        }
        r.resources = list;
    }
    const QJsonArray content = payload.value(QStringLiteral("content")).toArray();
    if (content.isEmpty()) {
        return r;
    }
    ReadResult<ContentBean> built = ModelCreator::createContentModel(content, Cons::patternsVideo());
    if (!built.ok()) {
        // Ids only: the parsed text is the user's.
        LogUtils::e(QStringLiteral("视频提取笔记文本解析报错: ") + built.error().message() + u' ' +
                    payload.value(QStringLiteral("unique_id")).toString());
        return r;
    }
    ContentBean note = std::move(built).value();
    // The folder comes from the push, not from the built text, and the note starts outside any
    // book.
    note.folderId = r.folderId;
    note.bookId = std::nullopt;
    // Both places that hold tags are cleared: the note's tag list and the tag items inside its
    // content. The word count is then taken again, because the one from the built note included
    // the removed items. If nothing but tags was there, the note is set with empty content and
    // hasContent() is false.
    if (parseTag == 0) {
        note.tags = QStringList();
        ContentList kept;
        for (const ContentItem& item : note.content.value_or(ContentList())) {
            if (item.attributes.type != ElementType::tag) {
                kept.append(item);
            }
        }
        note.content = kept;
        note.numberOfWords = note_text::calculateNoteWordsNumber(kept);
    }
    r.contentNote = note;
    return r;
}

MediaList ParseTaskResult::attachments() const {
    MediaList out;
    for (const ParseResource& res : resources.value_or(QList<ParseResource>())) {
        if (res.attachment) {
            // Works on a copy, so the stored resource keeps its own url.
            Media m = *res.attachment;
            m.url = res.resources;
            out.append(m);
        }
    }
    return out;
}

}  // namespace vorlen::sharing
