#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "models/content_bean.h"
#include "models/tag_list.h"

namespace vorlen::tag_rows {

/// The user's tag rows whose "name" (or, when `orOriginal`, "original_name") equals `name`.
[[nodiscard]] QList<TagList> byName(const QString& name, const QString& userId, bool orOriginal = false);
/// Every tag row of the user, in store order.
[[nodiscard]] QList<TagList> all(const QString& userId);
/// The note-tag links of the tag name.
[[nodiscard]] QList<BlockTagModel> links(const QString& name, const QString& userId);
/// The user's notes with those unique ids, in store order.
[[nodiscard]] QList<ContentBean> notes(const QStringList& uniqueIds, const QString& userId);
/// The notes linked to the tag name (empty without links).
[[nodiscard]] QList<ContentBean> notesOfTag(const QString& name, const QString& userId);
/// Whether a program's own tag change rewrites and sends the note: a normal note outside the
/// safety box, as the tag counts go (recycle-bin, deleted and vault notes are left).
[[nodiscard]] bool rewritesWithTag(const ContentBean& note);

/// Rewrites the row selected by its name and user with all its columns.
bool rewrite(const TagList& tag, const QString& userId);
bool insert(const TagList& tag);
/// A tag row the user just made: to be sent (action 2), not uploaded yet, live, unpinned, no notes.
[[nodiscard]] TagList newTag(const QString& name, const QString& userId, qint64 sort = 0);
/// The sync socket answered the send of a new tag: uploaded and settled (action 0) when it was
/// accepted, else marked failed; the row is rewritten either way.
void settleAdded(const TagList& sent, bool accepted, const QString& userId);
bool remove(const QString& name, const QString& userId);

/// Renames the tag inside a note: its "tags" entries and its tag operations. True when an
/// operation was rewritten. `dedupe` keeps each name once in "tags".
bool renameInNote(ContentBean& note, const QString& oldName, const QString& newName, bool dedupe);
/// Removes the tag from a note; true when an operation was removed.
bool removeFromNote(ContentBean& note, const QString& name);
/// Drops `name` from the note's tags and turns its "#name" tag operations into the plain text
/// "name"; true when an operation changed.
bool plainInNote(ContentBean& note, const QString& name);
/// The text, or the texts of a list; anything else gives none.
[[nodiscard]] QStringList namesOf(const QJsonValue& value);

[[nodiscard]] qint64 nowSeconds();

}  // namespace vorlen::tag_rows
