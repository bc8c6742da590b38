#pragma once

#include "foundation/enums.h"
#include "models/read_result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

namespace vorlen {

struct ContentBean;

/// The wire form of one note sent to the server (new and edited notes, plain and vault).
/// Serialises with keys in ascending code-unit order, byte-identical for equal payloads.
/// A vault payload ("is_vault" 1) carries no plain content, attachments, tag links,
/// transcript or quote titles: only the encrypted fields and the save's nonce.
struct UploadBlock final {
    std::optional<QString> unique_id;
    std::optional<QString> parent_id;
    std::optional<QJsonArray> content;  // operations in their stored form
    std::optional<qint64> type;         // block-type number
    std::optional<qint64> status = 0;
    std::optional<qint64> is_collect = 0;
    std::optional<qint64> is_todo = 0;
    std::optional<QList<QJsonObject>> attachment;  // upload entries of the attachments
    std::optional<qint64> create_time;             // seconds
    std::optional<QList<QJsonObject>> block_tags;  // {"action", "create_time", "name", "unique_id"}
    std::optional<QList<QJsonObject>> quotes;      // {"quote_unique_id", "unique_id", "title"}
    std::optional<IsParse> is_parse = IsParse::unParse;
    std::optional<qint64> folder_id;
    std::optional<qint64> book_id;
    std::optional<qint64> is_vault;
    std::optional<QString> nonce;
    std::optional<QString> secret_content;
    std::optional<QString> secret_attachment;
    std::optional<qint64> sound_type;
    std::optional<QString> original_content;  // the converted voice text

    /// Fills the payload from a note-table row. An integer or text key of another kind fails;
    /// broken content or attachments are logged and left unset while the rest is filled.
    [[nodiscard]] static ReadResult<UploadBlock> fromJson(const QJsonObject& row);
    /// The note's own fields: unique and parent id, content (an empty list when it has none),
    /// type code (1 when missing), times, flags, transcript and sound type; not parsed. The
    /// relation lists and the vault fields are the sender's to set.
    [[nodiscard]] static UploadBlock fromNote(const ContentBean& note);
    /// The content of a row in its stored form; nothing when absent, empty or broken (logged).
    [[nodiscard]] static std::optional<QJsonArray> toContent(const QJsonObject& row);

    [[nodiscard]] bool isVault() const { return is_vault == 1; }
    [[nodiscard]] QJsonObject toJson() const;
    /// The request body: compact JSON with sorted keys.
    [[nodiscard]] QByteArray toJsonText() const;

    bool operator==(const UploadBlock&) const = default;
};

}  // namespace vorlen
