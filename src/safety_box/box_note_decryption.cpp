/*
 * Opens sealed notes: a note's content and attachment ciphertexts are decrypted, parsed as JSON
 * lists and rebuilt as typed items. decryptPage picks the thread by ciphertext size; both routes
 * end in decryptNoteList, which calls decryptFromModel for each note, and that recurses into the
 * append records. Damage is handled at two levels: a list entry of the wrong shape is repaired or
 * dropped, while a ciphertext that does not open replaces the whole content with a fixed text and
 * records the note's id.
 */
#include "safety_box/box_note_decryption.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "foundation/crypto_util.h"
#include "foundation/local_log.h"
#include "sync/handlers/note_store_writes.h"

namespace vorlen::safety_box {

const QString BoxNoteDecryption::kUndecryptableText = QStringLiteral("此笔记无法解密");

namespace {

// An empty id counts as absent: an empty unique_id with id "42" gives "42". The result goes into
// the undecryptable set as well as into the log lines, so a change here affects both.
QString noteIdOf(const ContentBean& note) {
    if (note.unique_id && !note.unique_id->isEmpty()) {
        return *note.unique_id;
    }
    if (note.id && !note.id->isEmpty()) {
        return *note.id;
    }
    return QStringLiteral("unknown");
}

QString typeName(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("Null");
        case QJsonValue::Bool:
            return QStringLiteral("bool");
        case QJsonValue::Double:
            // JSON has a single number type, so whole values are found by comparing with
            // toInteger: 3.0 reads as int, while 2.5 makes toInteger return its default 0 and
            // reads as double.
            return v.toDouble() == double(v.toInteger()) ? QStringLiteral("int") : QStringLiteral("double");
        case QJsonValue::String:
            return QStringLiteral("String");
        case QJsonValue::Array:
            return QStringLiteral("List");
        case QJsonValue::Object:
            return QStringLiteral("Map");
        default:
            return QStringLiteral("Undefined");
    }
}

void logInvalidItem(const QString& noteId, const QString& field, int index, const QJsonValue& value) {
    LogUtils::e(QStringLiteral("保险柜数据条目异常: noteId=%1, field=%2, index=%3, actual=%4")
                    .arg(noteId, field, QString::number(index), typeName(value)));
}

void logNormalized(const QString& noteId, const QString& field, int index, const QJsonValue& value) {
    LogUtils::e(QStringLiteral("保险柜数据字段类型已兼容: noteId=%1, field=%2, index=%3, actual=%4")
                    .arg(noteId, field, QString::number(index), typeName(value)));
}

// The parsed list; none (logged) when the text is not a JSON list.
std::optional<QJsonArray> decodeEncryptedList(const std::optional<QString>& plain, const QString& field,
                                              const QString& noteId) {
    // Missing or empty text means an empty list, not an error. A failed decryption also arrives
    // here as nullopt and adds no parse message; decryptFromModel reports it through the
    // undecryptable set.
    if (!plain || plain->isEmpty()) {
        return QJsonArray();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        LogUtils::e(QStringLiteral("保险柜数据解析失败: noteId=%1, field=%2, error=%3\n")
                        .arg(noteId, field, error.errorString()));
        return std::nullopt;
    }
    if (doc.isArray()) {
        return doc.array();
    }
    LogUtils::e(QStringLiteral("保险柜数据格式异常: noteId=%1, field=%2, expected=List, actual=%3")
                    .arg(noteId, field, doc.isObject() ? QStringLiteral("Map") : QStringLiteral("Scalar")));
    return std::nullopt;
}

// Renders a value as text: 3.0 gives "3", 2.5 gives "2.5", true gives "true", and arrays and
// objects become compact JSON. Null falls through to toString and gives an empty string.
QString textForm(const QJsonValue& v) {
    if (v.isDouble()) {
        return v.toDouble() == double(v.toInteger()) ? QString::number(v.toInteger())
                                                     : QString::number(v.toDouble());
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (v.isArray()) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    if (v.isObject()) {
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return v.toString();
}

// A missing or null key is left alone, so the model's parser still sees it as such. Any other
// non-string is replaced by its text form, the number 12 becoming "12".
void normalizeString(QJsonObject& map, const QString& key, int index, const QString& noteId) {
    // Held by value, so the log line at the end still names the original type after the map has
    // changed.
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull() || v.isString()) {
        return;
    }
    map.insert(key, textForm(v));
    logNormalized(noteId, QStringLiteral("attachment.") + key, index, v);
}

// The string "15" becomes the number 15 by way of textForm. A value whose text is no whole number,
// such as true or 2.5, has its key removed, so the parser meets a missing field instead of a
// wrongly typed one.
void normalizeInt(QJsonObject& map, const QString& key, int index, const QString& noteId) {
    const QJsonValue v = map.value(key);
    if (v.isUndefined() || v.isNull() || (v.isDouble() && v.toDouble() == double(v.toInteger()))) {
        return;
    }
    bool ok = false;
    const qint64 n = textForm(v).toLongLong(&ok);
    if (ok) {
        map.insert(key, n);
    } else {
        map.remove(key);
    }
    logNormalized(noteId, QStringLiteral("attachment.") + key, index, v);
}

// A map entry that must be a map: kept when it is, removed (logged) when it is something else.
void keepMapEntry(QJsonObject& map, const QString& key, const QString& field, int index,
                  const QString& noteId) {
    const QJsonValue v = map.value(key);
    // An explicit null is removed and logged too; only an absent key or an object passes.
    if (!v.isUndefined() && !v.isObject()) {
        map.remove(key);
        logInvalidItem(noteId, field, index, v);
    }
}

void normalizeMediaJson(QJsonObject& map, int index, const QString& noteId) {
    for (const char* key : {"id", "file_id", "path", "url", "name", "locationThumbPath", "locationPath",
                            "translationText", "style"}) {
        normalizeString(map, QString::fromLatin1(key), index, noteId);
    }
    normalizeInt(map, QStringLiteral("isTranslationText"), index, noteId);
    if (map.value(QStringLiteral("uploadOssBean")).isObject()) {
        // toObject returns a copy, so the repaired object must be inserted back below or the
        // changes would be lost. The same holds for iframe_content.
        QJsonObject oss = map.value(QStringLiteral("uploadOssBean")).toObject();
        normalizeInt(oss, QStringLiteral("expire"), index, noteId);
        for (const char* key :
             {"policy", "host", "path", "mime", "dir", "access_key", "signature", "callback"}) {
            normalizeString(oss, QString::fromLatin1(key), index, noteId);
        }
        map.insert(QStringLiteral("uploadOssBean"), oss);
    }
    if (map.value(QStringLiteral("iframe_content")).isObject()) {
        QJsonObject frame = map.value(QStringLiteral("iframe_content")).toObject();
        for (const char* key : {"title", "play_url", "master_url"}) {
            normalizeString(frame, QString::fromLatin1(key), index, noteId);
        }
        map.insert(QStringLiteral("iframe_content"), frame);
    }
}

}  // namespace

// Rebuilds the items in list order. A bare string becomes a text item, an object is repaired and
// then parsed, and what still fails is logged and skipped, so one bad entry costs only itself: in
// ["a", 5, "b"] the 5 is dropped and both texts stay.
ContentList BoxNoteDecryption::decodeContentItems(const std::optional<QString>& plain,
                                                  const QString& noteId) {
    ContentList out;
    const std::optional<QJsonArray> list = decodeEncryptedList(plain, QStringLiteral("content"), noteId);
    if (!list) {
        return out;
    }
    for (int i = 0; i < list->size(); ++i) {
        const QJsonValue element = list->at(i);
        if (element.isString()) {
            ContentItem item;
            item.insert = element.toString();
            item.attributes = Attributes::ofType(ElementType::text);
            out.append(item);
            continue;
        }
        if (!element.isObject()) {
            logInvalidItem(noteId, QStringLiteral("content"), i, element);
            continue;
        }
        QJsonObject map = element.toObject();
        keepMapEntry(map, QStringLiteral("attributes"), QStringLiteral("content.attributes"), i, noteId);
        const QJsonValue insert = map.value(QStringLiteral("insert"));
        // Null is converted here as well, to an empty string, whereas normalizeString leaves it as
        // it is.
        if (!insert.isUndefined() && !insert.isString()) {
            map.insert(QStringLiteral("insert"), textForm(insert));
        }
        const ReadResult<ContentItem> item = ContentItem::fromJson(map);
        if (item.ok()) {
            out.append(item.value());
        } else {
            logInvalidItem(noteId, QStringLiteral("content"), i, element);
        }
    }
    return out;
}

// Unlike in the content list, a bare string is dropped here. The order of the steps matters:
// nested values of the wrong shape are removed first, then the fields inside the remaining ones
// are repaired, and only then does Media::fromJson judge the result.
MediaList BoxNoteDecryption::decodeMediaItems(const std::optional<QString>& plain, const QString& noteId) {
    MediaList out;
    const std::optional<QJsonArray> list = decodeEncryptedList(plain, QStringLiteral("attachment"), noteId);
    if (!list) {
        return out;
    }
    for (int i = 0; i < list->size(); ++i) {
        const QJsonValue element = list->at(i);
        if (!element.isObject()) {
            logInvalidItem(noteId, QStringLiteral("attachment"), i, element);
            continue;
        }
        QJsonObject map = element.toObject();
        keepMapEntry(map, QStringLiteral("uploadOssBean"), QStringLiteral("attachment.uploadOssBean"), i,
                     noteId);
        keepMapEntry(map, QStringLiteral("meta_info"), QStringLiteral("attachment.meta_info"), i, noteId);
        normalizeMediaJson(map, i, noteId);
        const ReadResult<Media> media = Media::fromJson(map);
        if (media.ok()) {
            out.append(media.value());
        } else {
            logInvalidItem(noteId, QStringLiteral("attachment"), i, element);
        }
    }
    return out;
}

// Works on its own copy and returns it. Without a nonce the note keeps its content and attachments
// as they are, but its append records are still visited, each with its own nonce and id.
ContentBean BoxNoteDecryption::decryptFromModel(ContentBean note, const QByteArray& key,
                                                QSet<QString>* undecryptable) {
    const QString noteId = noteIdOf(note);
    if (note.nonce && !note.nonce->isEmpty()) {
        bool failed = false;
        // An absent secretContent leaves content untouched, while a present but empty one sets it
        // to an empty list.
        if (note.secretContent) {
            const std::optional<QString> plain =
                note.secretContent->isEmpty() ? std::nullopt
                                              : CryptoUtil::aesDecrypt(*note.secretContent, key, *note.nonce);
            // plain is nullopt for an empty ciphertext too, so emptiness is tested again to keep
            // an empty note from counting as failed.
            failed = !note.secretContent->isEmpty() && !plain;
            note.content = decodeContentItems(plain, noteId);
        }
        if (note.secretAttachment && !note.secretAttachment->isEmpty()) {
            const std::optional<QString> plain =
                CryptoUtil::aesDecrypt(*note.secretAttachment, key, *note.nonce);
            // Only a ciphertext that does not open counts as failed; text that opens but is no
            // JSON list just gives an empty list.
            failed = failed || !plain;
            note.attachment = decodeMediaItems(plain, noteId);
        }
        // One failed part is enough: if the content opened but the attachments did not, the opened
        // content is still replaced by the notice.
        if (failed) {
            // Flagged and shown as such: nothing may edit, move or share a note that did not open.
            ContentItem item;
            item.insert = kUndecryptableText;
            item.attributes = Attributes::ofType(ElementType::text);
            note.content = ContentList{item};
            if (undecryptable) {
                undecryptable->insert(noteId);
            }
        }
    }
    QList<ContentBean> records;
    for (const ContentBean& record : note.appendRecords) {
        records.append(decryptFromModel(record, key, undecryptable));
    }
    note.appendRecords = records;
    // Derived last, once content, attachments and append records are in their final state.
    note.isTranslationText = note_writes::isTransTextStatus(note);
    return note;
}

DecryptedPage BoxNoteDecryption::decryptNoteList(QList<ContentBean> notes, const QByteArray& key,
                                                 const QString& executor) {
    QElapsedTimer watch;
    watch.start();
    DecryptedPage page;
    // The notes are moved out one by one. The list is this function's own parameter, and a
    // non-const loop detaches it from any copy the caller still holds.
    for (ContentBean& note : notes) {
        page.notes.append(decryptFromModel(std::move(note), key, &page.undecryptable));
    }
    LogUtils::i(QStringLiteral("[保险柜解密耗时] 实际解密：%1ms，executor=%2，count=%3")
                    .arg(QString::number(watch.elapsed()), executor, QString::number(page.notes.size())));
    return page;
}

// Recurses into the append records just as decryptFromModel does, so the sum covers the same work.
// Absent fields count as 0.
qint64 BoxNoteDecryption::encryptedPayloadSize(const QList<ContentBean>& notes) {
    qint64 size = 0;
    for (const ContentBean& note : notes) {
        size += note.secretContent ? note.secretContent->size() : 0;
        size += note.secretAttachment ? note.secretAttachment->size() : 0;
        size += encryptedPayloadSize(note.appendRecords);
    }
    return size;
}

QCoro::Task<DecryptedPage> BoxNoteDecryption::decryptOnPool(QList<ContentBean> notes, QByteArray key) {
    // The lambda owns the notes and the key while the pool thread works; it is mutable so that the
    // notes can be moved on instead of copied.
    auto future = QtConcurrent::run([notes = std::move(notes), key = std::move(key)]() mutable {
        return decryptNoteList(std::move(notes), key, QStringLiteral("worker isolate"));
    });
    co_return co_await std::move(future);
}

QCoro::Task<DecryptedPage> BoxNoteDecryption::decryptPage(QList<ContentBean> notes, QByteArray key) {
    // The limit itself still stays on this thread: 20000 characters of content and 12768 of
    // attachments make 32768, which is 0x8000 and not above it. Such a page is decrypted in one go
    // and blocks the calling thread until it is done.
    if (encryptedPayloadSize(notes) > kPoolThreshold) {
        auto pooled = decryptOnPool(std::move(notes), std::move(key));
        co_return co_await std::move(pooled);
    }
    co_return decryptNoteList(std::move(notes), key, QStringLiteral("main isolate"));
}

}  // namespace vorlen::safety_box
