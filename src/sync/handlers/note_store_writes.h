#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "models/content_bean.h"
#include "models/sync_insert_block.h"

namespace vorlen::note_writes {

/// The signed-in user's note with that unique id (the newest row when there are several).
[[nodiscard]] std::optional<QJsonObject> storedRow(const QString& uniqueId);
[[nodiscard]] std::optional<ContentBean> noteOf(const QJsonObject& row);
/// Whether the stored note holds a local change not yet sent (its "noteStatus" is set): a push
/// must not overwrite it, as a pulled page does not.
[[nodiscard]] bool hasPendingLocalChange(const ContentBean& note);
/// Whether a push of a write the server made at `pushedTime` is older than the stored note,
/// whose update time is the server's (from a pull, a push or the answer to this program's own
/// send): the server has a later write of it, so the push must not replace it. An equal time
/// still replaces it, as a pulled page does.
[[nodiscard]] bool supersededBy(const ContentBean& stored, qint64 pushedTime);
/// The later of the stored and the pushed update time: a push never moves it backwards.
[[nodiscard]] qint64 laterUpdateTime(const std::optional<qint64>& stored, qint64 pushed);
/// Runs `body` in one note-store transaction; true once it committed. Every write of one push
/// goes through here, so a push lands whole or not at all.
bool inOneTransaction(const QString& what, const QString& uniqueId, const std::function<bool()>& body);
/// Inserts the note (`insert`) or rewrites the user's row of its unique id from it.
bool writeNote(ContentBean& note, bool insert);
/// Pushed tag links: action 1 adds the link (and the user's tag when missing), 2 removes it.
bool applyPushedTags(const QList<BlockTags>& tags, const QString& uniqueId, const QString& userId);
/// Keeps the note's file rows in step with pushed attachments (1 added, 2 removed).
bool syncFileRows(const MediaList& attachments, const QString& uniqueId, const QString& userId);
/// Replaces the note's quote rows.
bool replaceQuotes(const QList<QJsonObject>& quotes, const QString& uniqueId, const QString& userId);
/// "voice" and "audio" notes whose content holds text count as transcribed.
[[nodiscard]] TransTexting isTransTextStatus(const ContentBean& note);
/// Block-type name of a pushed type number ("text" for unknown numbers).
[[nodiscard]] QString blockTypeName(qint64 type);

}  // namespace vorlen::note_writes
