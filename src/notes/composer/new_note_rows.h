#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "models/content_bean.h"

namespace vorlen::notes::new_note_rows {

/// True when the editor's operations hold nothing but the closing line break.
[[nodiscard]] bool onlyLineBreak(const QJsonArray& ops);

/// The note's tag names without their "#", each once, in order.
[[nodiscard]] QStringList distinctTagNames(const ContentBean& note);

/// The media rows of a new note (or append record), written when it is created.
void writeFileRows(const QString& uniqueId, const MediaList& media);

/// The notes a new note mentions, one row per quoted note (the offline re-send posts them).
void storeQuotes(const QString& uniqueId, const QList<QJsonObject>& quotes);

/// The note's tag links with `action` (an existing link of a name takes the new action).
void writeTagLinks(const QStringList& tags, const QString& noteId, const QString& user, int action);

/// The user's tags: a new name is added with `action`, a known one takes it.
void writeUserTags(const QStringList& tags, const QString& user, int action);

}  // namespace vorlen::notes::new_note_rows
