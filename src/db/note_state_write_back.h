#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

#include "db/row_map.h"
#include "models/content_bean.h"

namespace vorlen::db {

/// The state columns of one sent note, to be written once its answer is in.
struct SentNoteState {
    /// The row: by unique id when given, else by `id`; always the signed-in user's.
    QString uniqueId;
    QString id;
    /// The update time the row held when the request went out.
    std::optional<qint64> sentUpdateTime;
    /// The content that went out; times are whole seconds, so an edit within the second of the
    /// sent one shows in its text. None: the text is not compared.
    std::optional<QJsonArray> sentContent;
    /// Only state columns (`NoteStateWriteBack::isStateColumn`).
    RowMap state;
};

/// The one road by which an answer that arrives after an await reaches a note's row: it
/// writes only the state columns, in one transaction, and only where the row still holds the
/// update time (and text) that was sent. A row edited or pushed meanwhile keeps its values and
/// stays pending, so the next re-send carries the newer edit.
class NoteStateWriteBack final {
public:
    /// Upload state, pending change, update time and the sent form of attachments and secrets.
    [[nodiscard]] static bool isStateColumn(const QString& column);
    /// The entry for `answered` (the note as sent, with its state columns set from the answer):
    /// `columns` taken from its row form, its content as the sent text.
    [[nodiscard]] static SentNoteState of(const ContentBean& answered, std::optional<qint64> sentUpdateTime,
                                          std::initializer_list<const char*> columns = {"isUploadSuccess",
                                                                                        "noteStatus"});
    /// Writes every entry in one transaction. The keys of the rows written (unique id, else id);
    /// none when the store failed, and then nothing was written.
    [[nodiscard]] static std::optional<QStringList> write(const QList<SentNoteState>& notes);
    /// One entry; true when its row was written.
    static bool writeOne(const SentNoteState& note);
    /// The answer to notes rewritten and sent with another operation (a tag or folder change):
    /// accepted settles them, a refusal marks them failed, no verdict (`transient`) leaves them
    /// pending. A never-sent note stays an add for the note sender. Guarded as `write`.
    /// `timesBefore` holds each note's update time before the rewrite (by unique id): the rewrite
    /// was stamped with this device's clock and the answer gives no time of the server's, so an
    /// answered note goes back to the time the server gave it. Pushes and pulls are compared with
    /// the row's time, and a device clock ahead of the server's would make every later write of
    /// the note look older than the rewrite.
    static std::optional<QStringList> settleRewritten(const QList<ContentBean>& sent, bool accepted,
                                                      bool transient,
                                                      const QHash<QString, qint64>& timesBefore = {});
};

/// SQL of a row whose pending change the server has not refused: a refused row's pulled copy
/// replaces it, any other pending row is kept from pulls and re-sent.
inline constexpr const char* kNotRefusedSql =
    "(isUploadSuccess IS NULL OR CAST(isUploadSuccess AS INTEGER) != 3)";

/// An answer that is no verdict on the note: no answer (-100), a socket that is not connected
/// (-1) or timed out (-2), or a server error (5xx). The note stays pending for the re-sender.
[[nodiscard]] bool isTransientAnswer(int code);

}  // namespace vorlen::db
