/*
 * Holds the note side of the tag operations: finding the notes a tag change may touch, rewriting
 * them and tracking their upload state. The functions keep no state and change only the note
 * objects passed in; storing and sending are left to the caller. A caller loads the notes, saves
 * their update times, rewrites and marks them, and applies the answer last.
 */
#include "notes/tags/tag_note_edits.h"

#include <QSet>

#include "models/model_json.h"
#include "sync/handlers/tag_rows.h"

namespace vorlen::tags {

bool isTagEditable(const ContentBean& note) {
    return tag_rows::rewritesWithTag(note);
}

QList<BlockTagModel> editableLinks(const QString& name, const QString& userId) {
    const QList<BlockTagModel> links = tag_rows::links(name, userId);
    QStringList ids;
    for (const BlockTagModel& link : links) {
        ids << link.unique_id.value_or(QString());
    }
    // The links alone do not tell whether a note may be touched, so the notes are loaded and the
    // links filtered by id. A link whose note is not found is dropped too.
    QSet<QString> editable;
    for (const ContentBean& note : tag_rows::notes(ids, userId)) {
        if (isTagEditable(note)) {
            editable.insert(note.unique_id.value_or(QString()));
        }
    }
    QList<BlockTagModel> out;
    for (const BlockTagModel& link : links) {
        if (editable.contains(link.unique_id.value_or(QString()))) {
            out << link;
        }
    }
    return out;
}

QList<ContentBean> editableNotesOf(const QStringList& names, const QString& userId) {
    QStringList ids;
    for (const QString& name : names) {
        for (const BlockTagModel& link : tag_rows::links(name, userId)) {
            const QString id = link.unique_id.value_or(QString());
            // A note tagged with both a and b has a link under each name; the check keeps its id
            // once, so the note is not rewritten or sent twice.
            if (!id.isEmpty() && !ids.contains(id)) {
                ids << id;
            }
        }
    }
    if (ids.isEmpty()) {
        return {};
    }
    QList<ContentBean> out;
    for (const ContentBean& note : tag_rows::notes(ids, userId)) {
        if (isTagEditable(note)) {
            out << note;
        }
    }
    return out;
}

void markRewritten(ContentBean& note) {
    // An add must stay an add: as an edit it would refer to a note the server has never received.
    if (note.noteStatus != BlockActiveType::add) {
        note.noteStatus = BlockActiveType::edit;
    }
    note.isUploadSuccess = UploadStatusType::notUpload;
    note.update_time = model_json::nowSeconds();
}

QHash<QString, qint64> updateTimesOf(const QList<ContentBean>& notes) {
    QHash<QString, qint64> out;
    for (const ContentBean& note : notes) {
        // A note without an id or an update time gets no entry, so a lookup by id may find
        // nothing.
        if (note.unique_id && note.update_time) {
            out.insert(*note.unique_id, *note.update_time);
        }
    }
    return out;
}

void markAnswered(ContentBean& note, bool accepted) {
    if (note.noteStatus == BlockActiveType::add) {
        return;
    }
    // A refusal changes the upload state alone, so an edit stays marked as an edit.
    if (accepted) {
        note.noteStatus = BlockActiveType::unthing;
        note.isUploadSuccess = UploadStatusType::uploadSuccess;
    } else {
        note.isUploadSuccess = UploadStatusType::uploadFail;
    }
}

bool tagToPlainText(ContentBean& note, const QString& name) {
    // The same rewrite as a delete pushed by another device, so that both ends agree.
    return tag_rows::plainInNote(note, name);
}

bool removeTagOperations(ContentBean& note, const QStringList& names) {
    bool changed = false;
    for (const QString& name : names) {
        changed = tag_rows::removeFromNote(note, name) || changed;
    }
    return changed;
}

bool renameTagInNote(ContentBean& note, const QStringList& names, const QString& newName) {
    bool changed = false;
    for (const QString& name : names) {
        // The target can be among the merged names, and its own operations need no change.
        if (name != newName) {
            changed = tag_rows::renameInNote(note, name, newName, true) || changed;
        }
    }
    // Merging a and b into a can turn the list a, b, c into a, a, c; this leaves a, c. Dropping a
    // duplicate does not count as a change in the result.
    if (note.tags) {
        note.tags->removeDuplicates();
    }
    return changed;
}

QStringList namesOf(const QList<TagList>& tags) {
    QStringList out;
    for (const TagList& tag : tags) {
        // The dereference below relies on this test: a name that is not empty is known to be set.
        if (!tag.name.value_or(QString()).isEmpty()) {
            out << *tag.name;
        }
    }
    return out;
}

}  // namespace vorlen::tags
