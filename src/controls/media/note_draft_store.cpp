/*
 * Keeps unsaved note drafts in the noteDrafts table under a note key and converts them to and from
 * JSON. insert and update share write, which updates the key's row or adds one, and getByNoteId
 * takes the way back through NoteDraftModel::fromJson. A safety-box draft is stored as a single
 * sealed item in the content column, which isSealed recognizes on reading. Both directions ask the
 * key source at the moment of use, so a sealed draft opens only while the matching key is
 * available. Read failures are logged and give no draft; write failures come back as a Result.
 */
#include "controls/media/note_draft_store.h"

#include "db/db_manager.h"
#include "db/offline/crypto_offline_vault_sealer.h"
#include "foundation/crypto_util.h"
#include "foundation/local_log.h"

#include <QJsonDocument>

namespace vorlen::controls {

namespace {

// These names are part of the stored format: write puts them into the row and getByNoteId looks
// them up. With another name, rows already sealed would no longer be recognized or opened.
const QString kSealed = QStringLiteral("sealed");
const QString kNonce = QStringLiteral("nonce");

QString textOf(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A list of objects, or the JSON text of one; absent or null is empty.
std::optional<QJsonArray> objectList(const QJsonValue& value) {
    QJsonArray array;
    if (value.isUndefined() || value.isNull()) {
        return array;
    }
    if (value.isArray()) {
        array = value.toArray();
    } else if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isArray()) {
            return std::nullopt;
        }
        array = doc.array();
    } else {
        return std::nullopt;
    }
    // One item that is not an object fails the whole list, so no draft is read with some of its
    // items silently dropped.
    for (const QJsonValue& item : array) {
        if (!item.isObject()) {
            return std::nullopt;
        }
    }
    return array;
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    // JSON numbers are compared as doubles, and the round trip through qint64 exposes a fraction:
    // 1.5 becomes 1 and no longer matches, so it is refused.
    if (d != static_cast<double>(static_cast<qint64>(d))) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// The sealed row's one item: {"sealed": cipher text, "nonce"}.
bool isSealed(const QJsonArray& content) {
    // The size is tested first, so first() is not called on an empty array.
    return content.size() == 1 && content.first().toObject().contains(kSealed);
}

}  // namespace

bool NoteDraftModel::isEmpty() const {
    for (const QJsonValue& item : content) {
        const QJsonValue value = item.toObject().value(QStringLiteral("insert"));
        // An object insert is an embed and counts as content at once. A missing insert or a number
        // reads as empty text through toString() and does not count.
        if (value.isObject()) {
            return false;
        }
        QString insert = value.toString();
        // Text of line breaks and spaces alone is empty, such as "\n \r\n"; a tab remains and
        // counts as content. The medias list is not consulted.
        insert.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char(' '));
        if (!insert.isEmpty()) {
            return false;
        }
    }
    return true;
}

QJsonObject NoteDraftModel::toJson() const {
    QJsonObject json;
    // A draft that has not been read from a row has no row id, and the key is then left out rather
    // than written as null.
    if (autoId) {
        json.insert(QStringLiteral("autoId"), *autoId);
    }
    json.insert(QStringLiteral("noteId"), noteId);
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("medias"), medias);
    json.insert(QStringLiteral("createdAt"), createdAt);
    json.insert(QStringLiteral("updatedAt"), updatedAt);
    return json;
}

Result<NoteDraftModel> NoteDraftModel::fromJson(const QJsonObject& json) {
    const auto bad = [](const QString& key) {
        return Result<NoteDraftModel>::failure(ErrorCode::kInvalid,
                                               QStringLiteral("draft field of the wrong type: ") + key);
    };
    NoteDraftModel draft;
    const QJsonValue autoId = json.value(QStringLiteral("autoId"));
    // Absent and null both mean no row id, but a value that is present must be a whole number, or
    // the draft is refused.
    if (!autoId.isUndefined() && !autoId.isNull()) {
        draft.autoId = wholeNumber(autoId);
        if (!draft.autoId) {
            return bad(QStringLiteral("autoId"));
        }
    }
    const QJsonValue noteId = json.value(QStringLiteral("noteId"));
    if (!noteId.isString()) {
        return bad(QStringLiteral("noteId"));
    }
    draft.noteId = noteId.toString();
    const std::optional<QJsonArray> content = objectList(json.value(QStringLiteral("content")));
    if (!content) {
        return bad(QStringLiteral("content"));
    }
    draft.content = *content;
    const std::optional<QJsonArray> medias = objectList(json.value(QStringLiteral("medias")));
    if (!medias) {
        return bad(QStringLiteral("medias"));
    }
    draft.medias = *medias;
    // Unlike the two lists, the times have no default: an absent one is not a number and fails the
    // draft.
    const std::optional<qint64> createdAt = wholeNumber(json.value(QStringLiteral("createdAt")));
    const std::optional<qint64> updatedAt = wholeNumber(json.value(QStringLiteral("updatedAt")));
    if (!createdAt) {
        return bad(QStringLiteral("createdAt"));
    }
    if (!updatedAt) {
        return bad(QStringLiteral("updatedAt"));
    }
    draft.createdAt = *createdAt;
    draft.updatedAt = *updatedAt;
    return Result<NoteDraftModel>::success(std::move(draft));
}

NoteDraftModel NoteDraftModel::copyWith(QJsonArray newContent, QJsonArray newMedias,
                                        qint64 newUpdatedAt) const {
    // Copying the whole draft first carries over autoId, noteId and createdAt, so a field added
    // later is kept as well.
    NoteDraftModel next = *this;
    next.content = std::move(newContent);
    next.medias = std::move(newMedias);
    next.updatedAt = newUpdatedAt;
    return next;
}

NoteDraftStore::NoteDraftStore(db::DBManager& store, KeySource vaultKey)
    : _store(store), _vaultKey(std::move(vaultKey)) {
    // The fallback asks for the held key on each call instead of storing it here, so a key handed
    // over after construction is still found.
    if (!_vaultKey) {
        _vaultKey = [] { return db::CryptoOfflineVaultSealer::heldKey(); };
    }
}

std::optional<NoteDraftModel> NoteDraftStore::getByNoteId(const QString& noteId) const {
    QString error;
    // The newest row wins, and on equal times the one with the higher autoId. The note id is
    // bound, not joined into the SQL.
    const auto rows = _store.select(
        QStringLiteral(
            "SELECT * FROM noteDrafts WHERE noteId = ? ORDER BY updatedAt DESC, autoId DESC LIMIT 1"),
        {noteId}, &error);
    // No result means the query failed and is logged; an empty result just means there is no draft
    // and stays silent.
    if (!rows) {
        LogUtils::e(QStringLiteral("Failed to get draft by noteId: ") + error);
        return std::nullopt;
    }
    if (rows->isEmpty()) {
        return std::nullopt;
    }
    const db::RowMap& stored = rows->first();
    QJsonObject row;
    // The row takes the shape fromJson expects. content and medias arrive as JSON text, which
    // objectList parses.
    for (const char* column : {"autoId", "noteId", "content", "medias", "createdAt", "updatedAt"}) {
        row.insert(QLatin1String(column), QJsonValue::fromVariant(stored.value(QLatin1String(column))));
    }
    Result<NoteDraftModel> read = NoteDraftModel::fromJson(row);
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("Failed to get draft by noteId: ") + read.error().message);
        return std::nullopt;
    }
    NoteDraftModel draft = std::move(read).value();
    // The key is asked for only when the row is sealed, so plain drafts can be read without one.
    if (isSealed(draft.content)) {
        const QJsonObject sealed = draft.content.first().toObject();
        const std::optional<QByteArray> key = _vaultKey();
        const std::optional<QString> plain =
            key ? CryptoUtil::aesDecrypt(sealed.value(kSealed).toString(), *key,
                                         sealed.value(kNonce).toString())
                : std::nullopt;
        if (!plain) {
            LogUtils::w(QStringLiteral("a safety-box draft cannot be opened without its key"));
            return std::nullopt;
        }
        const QJsonObject opened = QJsonDocument::fromJson(plain->toUtf8()).object();
        // Both lists come from the opened text, since the medias column of a sealed row holds just
        // "[]". The row id, note id and times were stored in clear and stay as read.
        draft.content = opened.value(QStringLiteral("content")).toArray();
        draft.medias = opened.value(QStringLiteral("medias")).toArray();
    }
    return draft;
}

Result<void> NoteDraftStore::write(const NoteDraftModel& draft, bool vault, const QString& failure) {
    QString content = textOf(draft.content);
    QString medias = textOf(draft.medias);
    // The draft itself does not record that it belongs to the safety box. The caller must pass the
    // flag on each save, because without it both lists are written in clear.
    if (vault) {
        const std::optional<QByteArray> key = _vaultKey();
        const QJsonObject plain{{QStringLiteral("content"), draft.content},
                                {QStringLiteral("medias"), draft.medias}};
        const std::optional<AesGcmText> sealed =
            key ? CryptoUtil::aesGcmEncryptSync(
                      QString::fromUtf8(QJsonDocument(plain).toJson(QJsonDocument::Compact)), *key)
                : std::nullopt;
        // Returning before any SQL leaves a draft already stored under this key untouched when
        // sealing is impossible.
        if (!sealed) {
            return Result<void>::failure(ErrorCode::kStorage, failure + QStringLiteral("no safety-box key"));
        }
        // Both lists are inside the cipher text. The columns still hold valid JSON lists, so
        // fromJson can read the row before it is opened.
        content = textOf(QJsonArray{QJsonObject{{kSealed, sealed->cipherText}, {kNonce, sealed->nonce}}});
        medias = QStringLiteral("[]");
    }
    // Update and insert share one transaction, so the check for an existing row and the adding of
    // a new one take effect together.
    const Result<void> written = _store.transaction([&]() -> Result<void> {
        const Result<void> updated = _store.execute(
            QStringLiteral("UPDATE noteDrafts SET content = ?, medias = ?, updatedAt = ? WHERE noteId = ?"),
            {content, medias, draft.updatedAt, draft.noteId});
        // A failed update is returned at once, not followed by an insert. changes() refers to the
        // statement just run, so no other statement may come between. An existing row keeps its
        // createdAt; the draft's own value is used only for a new row.
        if (!updated.ok() || _store.changes() > 0) {
            return updated;
        }
        return _store.execute(
            QStringLiteral("INSERT INTO noteDrafts (noteId, content, medias, createdAt, updatedAt) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {draft.noteId, content, medias, draft.createdAt, draft.updatedAt});
    });
    if (!written.ok()) {
        return Result<void>::failure(written.error().code, failure + written.error().message);
    }
    return written;
}

Result<void> NoteDraftStore::insert(const NoteDraftModel& draft, bool vault) {
    // Goes through the same write as update, so inserting under a key that has a row replaces its
    // lists; only the failure text differs.
    return write(draft, vault, QStringLiteral("Failed to insert draft: "));
}

Result<void> NoteDraftStore::update(const NoteDraftModel& draft, bool vault) {
    return write(draft, vault, QStringLiteral("Failed to update draft: "));
}

Result<void> NoteDraftStore::deleteByNoteId(const QString& noteId) {
    // Works by note id alone, so a sealed draft can be deleted without its key.
    const Result<void> deleted =
        _store.execute(QStringLiteral("DELETE FROM noteDrafts WHERE noteId = ?"), {noteId});
    if (!deleted.ok()) {
        return Result<void>::failure(deleted.error().code,
                                     QStringLiteral("Failed to delete draft: ") + deleted.error().message);
    }
    return deleted;
}

}  // namespace vorlen::controls
