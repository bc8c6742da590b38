#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace vorlen::db {
class DBManager;
}

namespace vorlen::controls {

/// An unsaved draft of an edit, one row of "noteDrafts", keyed by the note's unique id (or, for
/// a new note, by the user's id: `newNoteId`, `newSafetyBoxNoteId`).
struct NoteDraftModel {
    std::optional<qint64> autoId;
    QString noteId;
    /// The draft's content items (each with its "insert").
    QJsonArray content;
    QJsonArray medias;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    /// No items, or every item's text insert without line breaks and spaces is empty; an embed
    /// (an insert that is not text) is content.
    [[nodiscard]] bool isEmpty() const;

    /// "autoId" (only when set), "noteId", "content", "medias", "createdAt", "updatedAt".
    [[nodiscard]] QJsonObject toJson() const;
    /// From the JSON form or a row's texts: "content" and "medias" are lists or the JSON text of a
    /// list of objects (absent or null: empty); any other type fails.
    [[nodiscard]] static Result<NoteDraftModel> fromJson(const QJsonObject& json);
    /// A later save of this draft: the same row id, key and creation time.
    [[nodiscard]] NoteDraftModel copyWith(QJsonArray newContent, QJsonArray newMedias,
                                          qint64 newUpdatedAt) const;

    [[nodiscard]] static QString newNoteId(const QString& userId) { return userId; }
    [[nodiscard]] static QString newSafetyBoxNoteId(const QString& userId) {
        return userId + QStringLiteral("safetyBox");
    }

    bool operator==(const NoteDraftModel&) const = default;
};

/// The drafts of the note store, read by the draft tag and written by the inline edit and the
/// long-note window. One row per key: insert and update both write the key's row (or add it).
/// A safety-box draft is sealed under the safety-box key with a fresh nonce and is never written
/// in clear; without the key it is not written and reads as none. Every value is bound; a change
/// raises the store's "dbDataChange".
class NoteDraftStore final {
public:
    using KeySource = std::function<std::optional<QByteArray>()>;

    /// `vaultKey`: the safety-box key; the key the safety box handed over when empty.
    explicit NoteDraftStore(db::DBManager& store, KeySource vaultKey = {});

    /// The key's newest draft; none when there is none, it cannot be read or opened (logged).
    [[nodiscard]] std::optional<NoteDraftModel> getByNoteId(const QString& noteId) const;
    Result<void> insert(const NoteDraftModel& draft, bool vault = false);
    /// Replaces the content and medias of the key's draft (adds it when there is none).
    Result<void> update(const NoteDraftModel& draft, bool vault = false);
    Result<void> deleteByNoteId(const QString& noteId);

private:
    Result<void> write(const NoteDraftModel& draft, bool vault, const QString& failure);

    db::DBManager& _store;
    KeySource _vaultKey;
};

}  // namespace vorlen::controls
