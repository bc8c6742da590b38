#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "models/content_bean.h"
#include "models/tag_list.h"

namespace vorlen::tags {

/// Tag operations touch only normal notes outside the safety box, as the tag counts do:
/// recycle-bin, deleted and vault notes are never rewritten, moved or sent.
[[nodiscard]] bool isTagEditable(const ContentBean& note);

/// The user's links of the tag to notes that tag operations may touch.
[[nodiscard]] QList<BlockTagModel> editableLinks(const QString& name, const QString& userId);
/// The editable notes that carry any of `names`, each once, in store order.
[[nodiscard]] QList<ContentBean> editableNotesOf(const QStringList& names, const QString& userId);

/// Marks a rewritten note to be sent again: a note the server knows becomes an edit, a note that
/// never reached it stays an add (the offline note sender creates it later).
void markRewritten(ContentBean& note);
/// Each note's update time by unique id, read before a rewrite stamps it: the answer to the
/// rewrite's send puts it back (`NoteStateWriteBack::settleRewritten`).
[[nodiscard]] QHash<QString, qint64> updateTimesOf(const QList<ContentBean>& notes);
/// Applies a server answer to a rewritten note. A never-sent note is left for the note sender.
void markAnswered(ContentBean& note, bool accepted);

/// "#name" tag operations become the plain text "name"; the name leaves the note's tag list.
/// True when an operation changed.
bool tagToPlainText(ContentBean& note, const QString& name);
/// Every "#name" tag operation of `names` is removed, and the names leave the tag list.
bool removeTagOperations(ContentBean& note, const QStringList& names);
/// Every tag of `names` becomes `newName` in the tag list and the tag operations (each name
/// kept once). True when an operation changed.
bool renameTagInNote(ContentBean& note, const QStringList& names, const QString& newName);

/// The names of the tags, empty ones left out.
[[nodiscard]] QStringList namesOf(const QList<TagList>& tags);

}  // namespace vorlen::tags
