/*
 * Builds a ContentBean from a note map and answers questions about the finished note. fromJson
 * works in stages: content, strict keys, archive state, lenient numbers, then tags, attachments,
 * attributes and skin. The first three can reject the whole note; after them a bad value only
 * costs its own field. The content stage also fills searchStr, which textCount later prefers over
 * the content itself.
 */
#include "models/content_bean.h"

#include "foundation/ui_cons.h"
#include "models/current_user_provider.h"
#include "models/model_json.h"
#include "models/model_log.h"
#include "models/note_text.h"

#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace vorlen {

using model_json::orNull;

namespace {

// Absent and null are the same here, but an empty text counts as present, so an empty unique_id
// still wins over id in readStrict.
bool present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// The operation list from a JSON list or its text ("null" is an empty list).
ReadResult<ContentList> decodeContent(const QJsonValue& v) {
    QJsonValue list = v;
    if (v.isString()) {
        if (v.toString() == QLatin1String("null")) {
            return ReadResult<ContentList>::success({});
        }
        const auto parsed = model_json::parseText(v.toString());
        if (!parsed) {
            return ReadResult<ContentList>::failure({QStringLiteral("content"), QStringLiteral("JSON list"),
                                                     QStringLiteral("text that is not JSON")});
        }
        list = *parsed;
    }
    if (!list.isArray()) {
        return ReadResult<ContentList>::failure(
            {QStringLiteral("content"), QStringLiteral("list"), json::kindName(list)});
    }
    return contentListFromJson(list.toArray());
}

// Step "content": false only when the value has no length at all (a number or a flag).
bool readContent(const QJsonObject& json, ContentBean& note, json::Reader& r) {
    const QJsonValue v = json.value(QStringLiteral("content"));
    if (v.isUndefined() || v.isNull()) {
        return true;
    }
    if (v.isDouble() || v.isBool()) {
        r.fail(QStringLiteral("content"), QStringLiteral("list or text"), json::kindName(v));
        return false;
    }
    // Counts list elements, UTF-16 units of a text or keys of an object. An empty list or text
    // leaves content absent, while the text "null" has length 4 and goes on to become an empty
    // list. A filled object goes on too, but decodeContent refuses it and the note is kept without
    // content.
    const qsizetype length = v.isArray()    ? v.toArray().size()
                             : v.isString() ? v.toString().size()
                                            : v.toObject().size();
    if (length == 0) {
        return true;
    }
    auto items = decodeContent(v);
    if (!items.ok()) {
        // Never the note's text in a log line: its id and the size of what failed.
        qCCritical(lcModels).noquote()
            << "笔记文本解析报错: " << items.error().message()
            << json::textForm(json.value(QStringLiteral("unique_id"))) << "content length" << length;
        return true;
    }
    // The plain text has to be taken before the next line moves the list out of items.
    note.searchStr = note_text::getCopyValue(items.value());
    note.content = std::move(items).value();
    return true;
}

void readAttachments(const QJsonObject& json, ContentBean& note) {
    const QJsonValue v = json.value(QStringLiteral("attachment"));
    if (v.isUndefined() || v.isNull()) {
        return;
    }
    QJsonArray array;
    if (v.isArray()) {
        array = v.toArray();
    } else if (v.isString()) {
        const auto parsed = model_json::parseText(v.toString());
        if (!parsed || !parsed->isArray()) {
            qCCritical(lcModels) << "attachment is not a JSON list; unique_id"
                                 << json::textForm(json.value(QStringLiteral("unique_id")));
            return;
        }
        array = parsed->toArray();
    }
    auto list = mediaListFromJson(array);
    if (!list.ok()) {
        qCCritical(lcModels).noquote() << list.error().message();
        return;
    }
    MediaList media = std::move(list).value();
    // isSummaryCompleted looks at the first attachment, so the order matters. A missing sort
    // counts as 1 and equal values keep their incoming order: sorts 2, none, 1 become none, 1, 2.
    std::stable_sort(media.begin(), media.end(),
                     [](const Media& a, const Media& b) { return a.sort.value_or(1) < b.sort.value_or(1); });
    note.attachment = std::move(media);
}

// Takes an object as it is, or text that parses to one. Empty text and other kinds are skipped
// silently; text that gives no object is logged by its length alone, which keeps the attributes
// out of the log.
void readAttr(const QJsonObject& json, ContentBean& note) {
    const QJsonValue v = json.value(QStringLiteral("attr"));
    if (v.isObject()) {
        note.attr = v.toObject();
        return;
    }
    if (!v.isString() || v.toString().isEmpty()) {
        return;
    }
    const auto parsed = model_json::parseText(v.toString());
    if (parsed && parsed->isObject()) {
        note.attr = parsed->toObject();
        return;
    }
    qCCritical(lcModels) << "attr ====>"
                         << "not a JSON object"
                         << ", "
                         << "length" << v.toString().size();
}

void readSkin(const QJsonObject& json, ContentBean& note) {
    QJsonValue v = json.value(QStringLiteral("skin"));
    if (v.isUndefined() || v.isNull()) {
        return;
    }
    if (v.isString()) {
        const auto parsed = model_json::parseText(v.toString());
        if (!parsed) {
            qCCritical(lcModels) << "解析皮肤："
                                 << "skin text is not JSON";
            return;
        }
        v = *parsed;
    }
    // Both forms meet here. A value that is no object leaves the skin absent without a log line,
    // unlike unreadable text or a skin that NoteContentSkin refuses.
    if (!v.isObject()) {
        return;
    }
    auto skin = NoteContentSkin::fromJson(v.toObject());
    if (!skin.ok()) {
        qCCritical(lcModels).noquote() << "解析皮肤：" << skin.error().message();
        return;
    }
    note.skin = std::move(skin).value();
}

// Strict keys: a value of another kind fails the whole read.
void readStrict(const QJsonObject& json, ContentBean& note, json::Reader& r) {
    note.autoId = r.strictInt(QStringLiteral("auto_id"));
    // Both ids are read although id keeps only one, so the reader checks the kind of each.
    // {"unique_id": "a", "id": "b"} gives id "a"; without unique_id, id is "b" and unique_id stays
    // unset.
    const auto uniqueId = r.strictString(QStringLiteral("unique_id"));
    const auto id = r.strictString(QStringLiteral("id"));
    note.id = present(json, QStringLiteral("unique_id")) ? uniqueId : id;
    note.unique_id = uniqueId;
    note.userId = present(json, QStringLiteral("userId")) ? r.strictString(QStringLiteral("userId"))
                                                          : CurrentUserProvider::currentStoredUserId();
    note.parentId = r.strictString(QStringLiteral("parent_id"));
    note.folderId = r.strictInt(QStringLiteral("folder_id"));
    note.isTranslationText =
        transTextingFromStatus(r.strictInt(QStringLiteral("isTranslationText")).value_or(0));
    note.voiceConvertText = r.strictString(QStringLiteral("voiceConvertText"));
    note.nonce = r.strictString(QStringLiteral("nonce"));
    note.secretContent = r.strictString(QStringLiteral("secret_content"));
    note.secretAttachment = r.strictString(QStringLiteral("secret_attachment"));
    note.title = r.strictString(QStringLiteral("title"));
    if (const auto quotes = r.strictArray(QStringLiteral("block_quotes"))) {
        QList<QJsonObject> list;
        for (const QJsonValue& q : *quotes) {
            if (!q.isObject()) {
                // One entry that is not a map fails the whole note; the partial list stored after
                // the break is dropped when fromJson sees the reader's error.
                r.fail(QStringLiteral("block_quotes"), QStringLiteral("list of maps"), json::kindName(q));
                break;
            }
            list.append(q.toObject());
        }
        note.blockQuotes = std::move(list);
    }
    if (const auto highlight = r.strictObject(QStringLiteral("highlight"))) {
        // Passing through Highlight checks the map now and stores the form its toJson writes, not
        // the incoming one. The "highlight." prefix on an error shows where in the note its key
        // lies.
        auto read = Highlight::fromJson(*highlight);
        if (!read.ok()) {
            const json::ReadError e = read.error();
            r.fail(QStringLiteral("highlight.") + e.key, e.expected, e.found);
            return;
        }
        note.highlight = read.value().toJson();
    }
}

// Lenient keys: whole numbers from the value's text form, with their fallbacks.
void readNumbers(const QJsonObject& json, ContentBean& note, const json::Reader& r) {
    // fromJson does not check the reader after this step, so nothing here stops the read. Keys
    // read without a fallback argument may stay unset, which keeps a missing value apart from 0.
    note.is_pinned = r.lenientInt(QStringLiteral("is_pinned"), 0);
    note.create_time = r.lenientInt(QStringLiteral("create_time"), 0);
    note.file_duration = r.lenientInt(QStringLiteral("file_duration"), 0);
    note.update_time = model_json::toSeconds(r.lenientInt(QStringLiteral("update_time"), 0));
    note.status = r.lenientInt(QStringLiteral("status"), 1);
    note.is_collect = r.lenientInt(QStringLiteral("is_collect"), 0);
    note.is_todo = r.lenientInt(QStringLiteral("is_todo"), 0);
    note.is_toBottom = r.lenientInt(QStringLiteral("is_toBottom"), 0);
    note.isDownloadSuccess = r.lenientInt(QStringLiteral("isDownloadSuccess"), 0);
    note.noteStatus = enumAtIndex<BlockActiveType>(r.lenientInt(QStringLiteral("noteStatus"), 0))
                          .value_or(BlockActiveType::unthing);
    note.isUploadSuccess =
        json.contains(QStringLiteral("isUploadSuccess"))
            ? enumAtIndex<UploadStatusType>(r.lenientInt(QStringLiteral("isUploadSuccess"), 2))
                  .value_or(UploadStatusType::uploadSuccess)
            : UploadStatusType::uploadSuccess;
    note.bookId = r.lenientInt(QStringLiteral("book_id"));
    note.numberOfWords = r.lenientInt(QStringLiteral("number_of_words"), 0);
    note.type = UICons::getBlockTypeString(r.lenientInt(QStringLiteral("type"), 0));
    note.isVault = r.lenientInt(QStringLiteral("is_vault"), 0);
    note.convertTodoStatus = r.lenientInt(QStringLiteral("convert_todo_status"));
    note.soundType = r.lenientInt(QStringLiteral("sound_type"));
    note.summaryStatus = r.lenientInt(QStringLiteral("summary_status"));
    note.collectSummaryType = r.lenientInt(QStringLiteral("collect_summary_type"));
    note.shareParseStatus = r.lenientInt(QStringLiteral("share_parse_status"));
    note.encipherStatus = r.lenientInt(QStringLiteral("encipher_status"));
    note.isTop = r.lenientInt(QStringLiteral("is_top"), 0);
    note.share_parse_task_status = r.lenientInt(QStringLiteral("share_parse_task_status"));
    note.polish_status = r.lenientInt(QStringLiteral("polish_status"));
    note.fileSummaryStatus = r.lenientInt(QStringLiteral("file_summary_status"));
    // A missing or null key and a number without a member both give NOT_TEMPLATE; a value that
    // yields no number leaves the field unset. normalAppendRecords treats the two outcomes alike.
    if (!present(json, QStringLiteral("card_summary_status"))) {
        note.cardSummaryStatus = CardSummaryStatus::NOT_TEMPLATE;
    } else if (const auto n = r.lenientInt(QStringLiteral("card_summary_status"))) {
        note.cardSummaryStatus =
            enumFromNumber<CardSummaryStatus>(*n).value_or(CardSummaryStatus::NOT_TEMPLATE);
    }
}

QString formatTime(std::optional<qint64> t, const QString& format, bool weekday) {
    // Values above 10000000000 are taken as milliseconds, others as seconds: 1700000000 and
    // 1700000000000 give the same moment. Read as seconds, the limit lies in the year 2286. An
    // unset time formats as the epoch.
    const qint64 v = t.value_or(0);
    const QDateTime dt =
        v > 10000000000LL ? QDateTime::fromMSecsSinceEpoch(v) : QDateTime::fromSecsSinceEpoch(v);
    QString text = dt.toString(format);
    if (weekday) {
        static const char* const kDays[] = {"星期一", "星期二", "星期三", "星期四",
                                            "星期五", "星期六", "星期日"};
        // dayOfWeek runs from 1 for Monday to 7 for Sunday, hence the minus one.
        text += QLatin1Char(' ') + QString::fromUtf8(kDays[dt.date().dayOfWeek() - 1]);
    }
    return text;
}

}  // namespace

ReadResult<ContentBean> ContentBean::fromJson(const QJsonObject& json) {
    ContentBean note;
    // These four have set defaults in a note built directly; a note that was read has them unset,
    // so == tells the two apart.
    note.size.reset();
    note.hovering.reset();
    note.isEdit.reset();
    note.progress.reset();
    json::Reader r(json);
    if (!readContent(json, note, r)) {
        return ReadResult<ContentBean>::failure(*r.error());
    }
    readStrict(json, note, r);
    if (!r.ok()) {
        return ReadResult<ContentBean>::failure(*r.error());
    }
    // This is the one lenient number that can reject a note: a value that is no number falls back
    // to 0, but a number such as 5 has no member and fails.
    const qint64 archive = r.lenientInt(QStringLiteral("is_archive"), 0);
    const auto archiveStatus = enumAtIndex<NoteArchiveStatus>(archive);
    if (!archiveStatus) {
        return ReadResult<ContentBean>::failure(
            {QStringLiteral("is_archive"), QStringLiteral("0 or 1"), QString::number(archive)});
    }
    note.archiveStatus = *archiveStatus;
    readNumbers(json, note, r);
    const QJsonValue tags = json.value(QStringLiteral("tags"));
    if (tags.isArray()) {
        QStringList names;
        for (const QJsonValue& t : tags.toArray()) {
            names << (t.isString() ? t.toString() : json::textForm(t));
        }
        note.tags = std::move(names);
    }
    readAttachments(json, note);
    readAttr(json, note);
    readSkin(json, note);
    return ReadResult<ContentBean>::success(std::move(note));
}

ContentBean ContentBean::copyWith(const CopyArgs& a) const {
    ContentBean c = *this;
    // An absent argument means keep, so copyWith cannot unset these fields; an empty list is
    // stored as an empty list.
    auto take = [](auto& field, const auto& arg) {
        if (arg) {
            field = *arg;
        }
    };
    if (a.appendRecords) {
        c.appendRecords = *a.appendRecords;
    }
    take(c.attachment, a.attachment);
    take(c.content, a.content);
    take(c.create_time, a.create_time);
    take(c.id, a.id);
    take(c.isEdit, a.isEdit);
    take(c.numberOfWords, a.numberOfWords);
    take(c.searchStr, a.searchStr);
    take(c.status, a.status);
    take(c.tags, a.tags);
    take(c.type, a.type);
    take(c.update_time, a.update_time);
    take(c.userId, a.userId);
    // Cleared even when no argument is given, so the copy's polishStatus rests on the
    // isPolishSuccess attribute until a state is set.
    c.polish_status.reset();
    return c;
}

// One match is enough, and an unset field never equals a number. soundType 1 or 4 suffices alone,
// while 2 or 3 also needs summaryStatus 2: soundType 3 with summaryStatus 1 and no other match
// gives false.
bool ContentBean::isSummaryCompleted() const {
    if (summaryStatus == 2 && (soundType == 2 || soundType == 3)) {
        return true;
    }
    if (shareParseStatus == 2 && collectSummaryType == 1) {
        return true;
    }
    if (attachment && !attachment->isEmpty() && attachment->first().embeddingStatus == 2) {
        return true;
    }
    return soundType == 1 || soundType == 4;
}

bool ContentBean::isContentEmpty() const {
    if (!content || content->isEmpty()) {
        return true;
    }
    // Embeds do not count: a note of images only is empty.
    for (const auto& item : *content) {
        if (item.attributes.type != ElementType::text) {
            continue;
        }
        // Only line feeds are dropped, so an insert of a single space makes the note non-empty; a
        // missing insert counts as empty text.
        if (!item.insert.value_or(QString()).remove(QLatin1Char('\n')).isEmpty()) {
            return false;
        }
    }
    return true;
}

// Sizes are UTF-16 units, so an emoji outside the basic plane counts as 2. White space counts only
// in a vault note: the text "a b" gives 3 there and 2 in another note.
qint64 ContentBean::textCount() const {
    if (isVault == 1) {
        qint64 n = 0;
        for (const auto& item : content.value_or(ContentList{})) {
            const ElementType t = item.attributes.type;
            if (t == ElementType::text || t == ElementType::tag || t == ElementType::link) {
                n += item.insert.value_or(QString()).size();
            }
        }
        return n;
    }
    // A listed note may keep no plain text: it is then the content's.
    const QString plain = searchStr ? *searchStr : note_text::getCopyValue(content.value_or(ContentList{}));
    return note_text::removeWhitespaceAndNewlines(plain).size();
}

std::optional<Highlight> ContentBean::highlightModel() const {
    if (!highlight) {
        return std::nullopt;
    }
    return Highlight::fromJson(*highlight).optional();
}

// Only the JSON flag true counts; the number 1 or the text "true" does not, since QJsonValue
// compares kinds too.
bool ContentBean::attrSaysPolishSuccess() const {
    return attr && attr->value(QStringLiteral("isPolishSuccess")) == QJsonValue(true);
}

// Together with templateAppendRecords this splits appendRecords without loss or overlap, in the
// original order; a record with an unset state belongs here. Both return copies, so changing a
// result does not touch the note.
QList<ContentBean> ContentBean::normalAppendRecords() const {
    QList<ContentBean> out;
    for (const auto& r : appendRecords) {
        if (!r.cardSummaryStatus || *r.cardSummaryStatus == CardSummaryStatus::NOT_TEMPLATE) {
            out.append(r);
        }
    }
    return out;
}

QList<ContentBean> ContentBean::templateAppendRecords() const {
    QList<ContentBean> out;
    for (const auto& r : appendRecords) {
        if (r.cardSummaryStatus && *r.cardSummaryStatus != CardSummaryStatus::NOT_TEMPLATE) {
            out.append(r);
        }
    }
    return out;
}

QString ContentBean::getCreateTime() const {
    return formatTime(create_time, QStringLiteral("yyyy-MM-dd HH:mm:ss"), true);
}

QString ContentBean::getCreateTimeYMDHM() const {
    return formatTime(create_time, QStringLiteral("yyyy-MM-dd HH:mm"), false);
}

QString ContentBean::getUpdateTime() const {
    return formatTime(update_time, QStringLiteral("yyyy-MM-dd HH:mm"), false);
}

}  // namespace vorlen
