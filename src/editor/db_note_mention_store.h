#pragma once

#include "editor/note_mention_search.h"

namespace vorlen::editor {

/// The mention search over the local note table: the given user's normal notes whose
/// "searchStr" matches the escaped pattern, newest first. Nobody signed in gives no rows, and a
/// failing statement gives no rows (logged).
class DbNoteMentionStore final : public NoteMentionStore {
public:
    QCoro::Task<QList<QJsonObject>> searchNotes(const NoteMentionQuery& query) override;

    /// The same search, synchronously (local SQL runs on the calling thread).
    [[nodiscard]] static QList<QJsonObject> search(const NoteMentionQuery& query);
};

}  // namespace vorlen::editor
