/*
 * Turns a note into two JSON shapes. toJson keeps lists and objects as nested JSON values, while
 * toDBJson packs content, tags, attr, attachment and skin into JSON text for the table. Both call
 * putShared for the keys on which they agree, so a key added there shows up in both; defaults,
 * fallbacks and differing key names stay in the two methods. toDBJson also refreshes searchStr on
 * the bean, so a toJson call made after it can write the newer plain text.
 */
#include "models/content_bean.h"

#include "foundation/ui_cons.h"
#include "models/model_json.h"
#include "models/note_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vorlen {

using model_json::orNull;

namespace {

// A set but empty list gives [], an unset one gives null, so the two stay distinct in the output.
QJsonValue tagsOrNull(const std::optional<QStringList>& v) {
    return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue(QJsonValue::Null);
}

QString jsonText(const QJsonArray& a) {
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString jsonText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// update_time is converted to seconds here, whereas create_time is written as held. An unset time
// stays null instead of becoming second 0.
QJsonValue updateTime(const std::optional<qint64>& t) {
    return t ? QJsonValue(model_json::toSeconds(*t)) : QJsonValue(QJsonValue::Null);
}

// An unset type is looked up as the empty text, so the key holds a number in every case, never
// null.
int typeNumber(const std::optional<QString>& type) {
    return UICons::getBlockTypeInt(type.value_or(QString()));
}

// Unset is written as 0, the same number as a status whose index is 0, so a reader cannot tell the
// two apart.
int noteStatusIndex(const std::optional<BlockActiveType>& s) {
    return s ? enumIndex(*s) : 0;
}

// Unlike noteStatus, an unset translation state is kept visible as null.
QJsonValue transNumber(const std::optional<TransTexting>& t) {
    return t ? QJsonValue(enumNumber(*t)) : QJsonValue(QJsonValue::Null);
}

// The keys both forms write under the same name with the same value.
void putShared(const ContentBean& n, QJsonObject& o) {
    o.insert(QStringLiteral("parent_id"), orNull(n.parentId));
    o.insert(QStringLiteral("is_pinned"), orNull(n.is_pinned));
    o.insert(QStringLiteral("userId"), orNull(n.userId));
    o.insert(QStringLiteral("type"), typeNumber(n.type));
    o.insert(QStringLiteral("unique_id"), orNull(n.unique_id));
    o.insert(QStringLiteral("isUploadSuccess"), enumIndex(n.isUploadSuccess));
    o.insert(QStringLiteral("create_time"), orNull(n.create_time));
    o.insert(QStringLiteral("file_duration"), orNull(n.file_duration));
    o.insert(QStringLiteral("update_time"), updateTime(n.update_time));
    o.insert(QStringLiteral("is_archive"), enumIndex(n.archiveStatus));
    o.insert(QStringLiteral("isDownloadSuccess"), orNull(n.isDownloadSuccess));
    o.insert(QStringLiteral("noteStatus"), noteStatusIndex(n.noteStatus));
    o.insert(QStringLiteral("isTranslationText"), transNumber(n.isTranslationText));
    o.insert(QStringLiteral("voiceConvertText"), orNull(n.voiceConvertText));
    // Written as null whatever the note holds; the note's own polish value goes out as
    // polish_status.
    o.insert(QStringLiteral("polishState"), QJsonValue::Null);
    o.insert(QStringLiteral("book_id"), orNull(n.bookId));
    o.insert(QStringLiteral("number_of_words"), orNull(n.numberOfWords));
    o.insert(QStringLiteral("is_vault"), orNull(n.isVault));
    o.insert(QStringLiteral("secret_content"), orNull(n.secretContent));
    o.insert(QStringLiteral("secret_attachment"), orNull(n.secretAttachment));
    o.insert(QStringLiteral("nonce"), orNull(n.nonce));
    o.insert(QStringLiteral("convert_todo_status"), orNull(n.convertTodoStatus));
    o.insert(QStringLiteral("sound_type"), orNull(n.soundType));
    o.insert(QStringLiteral("summary_status"), orNull(n.summaryStatus));
    o.insert(QStringLiteral("collect_summary_type"), orNull(n.collectSummaryType));
    o.insert(QStringLiteral("title"), orNull(n.title));
    o.insert(QStringLiteral("share_parse_status"), orNull(n.shareParseStatus));
    o.insert(QStringLiteral("encipher_status"), orNull(n.encipherStatus));
    o.insert(QStringLiteral("is_top"), n.isTop);
    o.insert(QStringLiteral("share_parse_task_status"), orNull(n.share_parse_task_status));
    // Left out when unset, unlike the neighbouring optional keys, which are written as null.
    if (n.cardSummaryStatus) {
        o.insert(QStringLiteral("card_summary_status"), enumNumber(*n.cardSummaryStatus));
    }
    o.insert(QStringLiteral("polish_status"), orNull(n.polish_status));
    o.insert(QStringLiteral("file_summary_status"), orNull(n.fileSummaryStatus));
}

}  // namespace

// Two ways of saying "unset" are in use here: content, auto_id, attachment and highlight are left
// out, while id, tags, status, the flags, attr and folderId are written as null. Keep each key's
// way when changing this form.
QJsonObject ContentBean::toJson() const {
    QJsonObject o;
    if (content) {
        o.insert(QStringLiteral("content"), contentListToJson(*content));
    }
    if (autoId) {
        o.insert(QStringLiteral("auto_id"), *autoId);
    }
    o.insert(QStringLiteral("id"), orNull(id));
    putShared(*this, o);
    o.insert(QStringLiteral("tags"), tagsOrNull(tags));
    o.insert(QStringLiteral("status"), orNull(status));
    o.insert(QStringLiteral("is_collect"), orNull(is_collect));
    o.insert(QStringLiteral("is_todo"), orNull(is_todo));
    o.insert(QStringLiteral("is_toBottom"), orNull(is_toBottom));
    // A listed note may keep no plain text (it is the content's, read again from there).
    std::optional<QString> plainText = searchStr;
    // An unset isVault also passes this test, since an empty optional is unequal to 1. The derived
    // text lives in a local because the method is const and leaves searchStr as it was.
    if (!plainText && content && isVault != 1) {
        plainText = note_text::getCopyValue(*content);
    }
    o.insert(QStringLiteral("searchStr"), orNull(plainText));
    o.insert(QStringLiteral("attr"), attr ? QJsonValue(*attr) : QJsonValue(QJsonValue::Null));
    if (attachment) {
        o.insert(QStringLiteral("attachment"), mediaListToJson(*attachment));
    }
    // This form names the folder in camel case; readers take "folder_id" only.
    o.insert(QStringLiteral("folderId"), orNull(folderId));
    if (highlight) {
        o.insert(QStringLiteral("highlight"), *highlight);
    }
    return o;
}

// autoIdArg wins over the note's own autoId, which counts only when isUseCurAutoId is true. On a
// note with autoId 3, passing 7 writes 7, passing nothing with true writes 3, and passing nothing
// with false leaves auto_id out.
QJsonObject ContentBean::toDBJson(std::optional<qint64> autoIdArg, bool isUseCurAutoId) {
    QJsonObject o;
    // A vault note's plain text never reaches the table.
    const bool plain = content && isVault != 1;
    // Recomputed even when searchStr is already set, so the stored plain text follows the content.
    // When the condition fails, the member keeps its old value though the row gets null.
    if (plain) {
        searchStr = note_text::getCopyValue(*content);
    }
    o.insert(QStringLiteral("content"),
             plain ? QJsonValue(jsonText(contentListToJson(*content))) : QJsonValue(QJsonValue::Null));
    // Dereferencing searchStr relies on the assignment above having run under the same condition.
    o.insert(QStringLiteral("searchStr"), plain ? QJsonValue(*searchStr) : QJsonValue(QJsonValue::Null));
    if (autoIdArg) {
        o.insert(QStringLiteral("auto_id"), *autoIdArg);
    } else if (isUseCurAutoId && autoId) {
        o.insert(QStringLiteral("auto_id"), *autoId);
    }
    // A note without an id is stored under its unique_id; null is written only when both are
    // unset. toJson has no such fallback.
    o.insert(QStringLiteral("id"), orNull(id ? id : unique_id));
    putShared(*this, o);
    // Unset tags become the four-letter text null, not a JSON null, so the column holds text
    // either way and decodes to null; an empty list becomes the text [].
    o.insert(QStringLiteral("tags"),
             tags ? jsonText(QJsonArray::fromStringList(*tags)) : QStringLiteral("null"));
    // The row gets concrete numbers where toJson would write null: status falls back to 1, the
    // three flags below to 0.
    o.insert(QStringLiteral("status"), status.value_or(1));
    o.insert(QStringLiteral("is_collect"), is_collect.value_or(0));
    o.insert(QStringLiteral("is_todo"), is_todo.value_or(0));
    o.insert(QStringLiteral("is_toBottom"), is_toBottom.value_or(0));
    o.insert(QStringLiteral("attr"), attr ? QJsonValue(jsonText(*attr)) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("attachment"),
             attachment ? QJsonValue(jsonText(mediaListToJson(*attachment))) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("folder_id"), orNull(folderId));
    // skin is written only in this form, and highlight only in toJson.
    if (skin) {
        o.insert(QStringLiteral("skin"), jsonText(skin->toJson()));
    }
    return o;
}

}  // namespace vorlen
