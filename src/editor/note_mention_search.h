#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vorlen::editor {

/// One note search for the mention pop-up: the user's normal notes (status 1) whose "searchStr"
/// is LIKE `likePattern` (ESCAPE '\'), newest first; an empty pattern means every such note.
struct NoteMentionQuery {
    QString userId;
    QString likePattern;
};

/// The note store's side of the mention search (rows as JSON maps).
class NoteMentionStore {
public:
    virtual ~NoteMentionStore() = default;
    /// Implementations copy what they keep of `query` before their first suspension.
    virtual QCoro::Task<QList<QJsonObject>> searchNotes(const NoteMentionQuery& query) = 0;
};

/// Runs the mention searches of one input; a newer search makes the rows of older ones void.
class NoteMentionSearch final : public QObject {
    Q_OBJECT
public:
    /// `userId` null means the note store's signed-in user.
    NoteMentionSearch(NoteMentionStore* store, std::function<QString()> userId, QObject* parent = nullptr);

    /// The LIKE pattern of a typed mark: its first "@" removed, trimmed, "%", "_" and "\" escaped.
    [[nodiscard]] static QString likePatternForMark(const QString& mark);
    /// Rows for the mark, or nothing when a newer search started meanwhile.
    QCoro::Task<std::optional<QList<QJsonObject>>> search(const QString& mark);
    /// Rows of one search, without superseding (the mini window's form).
    QCoro::Task<QList<QJsonObject>> blockSearchMiniWindow(const QString& text);

private:
    [[nodiscard]] QString currentUserId() const;

    NoteMentionStore* _store;
    std::function<QString()> _userId;
    quint64 _generation = 0;
};

/// Short title of a note for a mention: its first 6 non-blank characters and ">>", or "引用内容>>".
[[nodiscard]] QString quoteTitle(const QString& noteText);

}  // namespace vorlen::editor
