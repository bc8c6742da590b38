/*
 * Answers questions about a note and builds JSON bodies from it, without sending or storing
 * anything itself. Type questions go through the block type's name, with the attachment rules
 * delegated to the shared media rules. The two request builders differ in how they treat unset
 * fields: some are left out of the body, others get a default. Appending text works on a copy of
 * the note and recomputes the search text, word count and tags from the result, so the caller has
 * to store and send what it gets back.
 */
#include "notes/utils/content_bean_ext.h"

#include <QDateTime>
#include <QStringList>

#include "controls/media/media_texts.h"
#include "foundation/cons.h"
#include "foundation/ui_cons.h"
#include "models/note_text.h"

namespace vorlen::notes {

namespace {

// Set values only: unset ones are left out rather than sent as null.
template <class T>
void insertSet(QJsonObject& body, const char* key, const std::optional<T>& value) {
    if (value) {
        body.insert(QLatin1String(key), QJsonValue(*value));
    }
}

QJsonArray storedItems(const ContentList& items) {
    QJsonArray out;
    for (const ContentItem& item : items) {
        out.append(item.toJson());
    }
    return out;
}

}  // namespace

BlockType ContentBeanExt::toBlockType(const ContentBean& note) {
    const QString type = note.type.value_or(QString());
    for (const auto& e : EnumInfo<BlockType>::entries) {
        // The name's size is passed with its data, so the name need not end in a null character.
        // The match is exact, including case.
        if (QLatin1String(e.name.data(), qsizetype(e.name.size())) == type) {
            return e.value;
        }
    }
    return BlockType::text;
}

bool ContentBeanExt::isAudioNote(const ContentBean& note) {
    switch (toBlockType(note)) {
        case BlockType::voice:
        case BlockType::audio:
        case BlockType::textAndAudio:
            return true;
        default:
            // A note of another type can still count as audio through its attachment, so the type
            // alone does not settle it.
            return isAIParseAudioFile(note);
    }
}

bool ContentBeanExt::isAIParseAudioFile(const ContentBean& note) {
    return controls::media_rules::isAIParseAudioFile(note);
}

bool ContentBeanExt::isAIParseVideo(const ContentBean& note) {
    return controls::media_rules::isAIParseVideo(note);
}

bool ContentBeanExt::isShowAIParse(const ContentBean& note) {
    return controls::media_rules::isShowAIParse(note);
}

QString ContentBeanExt::showCreateTime(const ContentBean& note) {
    if (!note.create_time) {
        return {};
    }
    // The stored time is in seconds and is shown in the machine's time zone: 1741338300 reads
    // "2025-3-7 9:05:00" at UTC and "2025-3-7 17:05:00" at UTC+8.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*note.create_time).toLocalTime();
    const QDate d = t.date();
    const QTime h = t.time();
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(h.hour())
        .arg(h.minute(), 2, 10, QLatin1Char('0'))
        .arg(h.second(), 2, 10, QLatin1Char('0'));
}

QJsonObject ContentBeanExt::requestEditParam(const ContentBean& note) {
    // These five keys are present in every edit, with a default where the note has no value:
    // status 1, and 0 for collect and to-do. The optional keys below are added only when set.
    QJsonObject body{
        {"is_top", note.isTop},
        {"type", UICons::getBlockTypeInt(note.type.value_or(QString()))},
        {"status", note.status.value_or(1)},
        {"is_collect", note.is_collect.value_or(0)},
        {"is_todo", note.is_todo.value_or(0)},
    };
    insertSet(body, "unique_id", note.unique_id);
    insertSet(body, "parent_id", note.parentId);
    insertSet(body, "folder_id", note.folderId);
    // Unset content leaves the key out, while a set but empty list is sent as an empty array; the
    // two are different requests.
    if (note.content) {
        body.insert(QStringLiteral("content"), storedItems(*note.content));
    }
    insertSet(body, "attr", note.attr);
    insertSet(body, "number_of_words", note.numberOfWords);
    insertSet(body, "convert_todo_status", note.convertTodoStatus);
    insertSet(body, "sound_type", note.soundType);
    insertSet(body, "summary_status", note.summaryStatus);
    return body;
}

QJsonObject ContentBeanExt::appendParam(const ContentBean& note, qint64 nowSeconds) {
    const QString uid = note.unique_id.value_or(QString());
    QJsonObject body{{"unique_id", uid}};
    insertSet(body, "parent_id", note.parentId);
    // A vault note sends its secret content and nonce in place of the readable content, word count
    // and tags. Moving a field out of the else branch would put it in the vault body as well.
    if (note.isVault.value_or(0) == 1) {
        insertSet(body, "secret_content", note.secretContent);
        insertSet(body, "nonce", note.nonce);
    } else {
        insertSet(body, "number_of_words", note.numberOfWords);
        if (note.content) {
            body.insert(QStringLiteral("content"), storedItems(*note.content));
        }
        const QStringList tags = note.tags.value_or(QStringList{});
        if (!tags.isEmpty()) {
            QJsonArray entries;
            for (const QString& name : tags) {
                // The "unique_id" in a tag entry is the note's id, repeated for each tag, and the
                // time is the moment of appending, not the note's creation time.
                entries.append(QJsonObject{
                    {"unique_id", uid}, {"name", name}, {"action", 1}, {"create_time", nowSeconds}});
            }
            body.insert(QStringLiteral("block_tags"), entries);
        }
    }
    body.insert(QStringLiteral("type"), UICons::getBlockTypeInt(note.type.value_or(QString())));
    // The note's own creation time wins; the passed time is used only when it has none.
    body.insert(QStringLiteral("create_time"), note.create_time.value_or(nowSeconds));
    body.insert(QStringLiteral("attr"), note.attr.value_or(QJsonObject{}));
    if (!note.quotes.isEmpty()) {
        QJsonArray quotes;
        for (const QJsonObject& q : note.quotes) {
            quotes.append(q);
        }
        body.insert(QStringLiteral("quotes"), quotes);
    }
    return body;
}

ContentBean ContentBeanExt::withAddedText(ContentBean note, const QJsonArray& operations) {
    ContentList content = note.content.value_or(ContentList{});
    QJsonArray added = operations;
    QString separator;
    if (!content.isEmpty()) {
        // A last item without an insert text counts as not ending in a line break. The reference
        // points into `content`, so it must not be used after something is appended there.
        const std::optional<QString>& last = content.last().insert;
        if (!last || !last->endsWith(QLatin1Char('\n'))) {
            separator = QStringLiteral("\n");
            if (!added.isEmpty()) {
                // Content ending in "abc" plus an operation "def" gives "\n" and then "def", so
                // the new text starts its own line. Content ending in "abc\n" gets no extra break.
                added.prepend(QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"type", "text"}}}});
            }
        }
    }
    // With no operations the separator becomes an item of its own: "abc" gains an item "\n", while
    // empty content or "abc\n" gains an item with an empty text.
    if (added.isEmpty()) {
        ContentItem item;
        item.insert = separator;
        content.append(item);
    }
    content.append(note_text::splitWithPatternsText(added, Cons::patterns()));
    QStringList tags = note.tags.value_or(QStringList{});
    tags.append(note_text::getTagLists(added));
    note.content = content;
    note.tags = tags;
    note.type = QStringLiteral("textAndImage");
    // The search text and word count are taken from the whole content, so they must be computed
    // after the new items are in it.
    note.searchStr = note_text::getCopyValue(content);
    note.numberOfWords = note_text::calculateNoteWordsNumber(content);
    // A note the server already holds stays an edit; only a never-sent one stays an addition.
    note.noteStatus = note.noteStatus == BlockActiveType::add ? BlockActiveType::add : BlockActiveType::edit;
    note.isUploadSuccess = UploadStatusType::uploading;
    return note;
}

}  // namespace vorlen::notes
