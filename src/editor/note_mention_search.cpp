/*
 * Turns the text typed for a mention into an escaped LIKE pattern and asks the note store for
 * matching notes. Both search forms build the same query; `search` also numbers its calls and
 * drops rows that arrive after a newer call or after this object's death. The store is borrowed,
 * and without one both forms give an empty list.
 */
#include "editor/note_mention_search.h"

#include "db/db_current_user.h"
#include "editor/text_patterns.h"

#include <QPointer>

namespace vorlen::editor {

NoteMentionSearch::NoteMentionSearch(NoteMentionStore* store, std::function<QString()> userId,
                                     QObject* parent)
    : QObject(parent), _store(store), _userId(std::move(userId)) {}

QString NoteMentionSearch::currentUserId() const {
    return _userId ? _userId() : db::DbCurrentUser::currentUserId();
}

QString NoteMentionSearch::likePatternForMark(const QString& mark) {
    QString q = mark;
    const qsizetype at = q.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        q.remove(at, 1);
    }
    q = q.trimmed();
    if (q.isEmpty()) {
        return {};
    }
    QString escaped;
    // A backslash goes before each LIKE special, so typed ones match literally: "@50%_a" becomes
    // "%50\%\_a%".
    for (QChar c : q) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QCoro::Task<std::optional<QList<QJsonObject>>> NoteMentionSearch::search(const QString& mark) {
    const quint64 generation = ++_generation;
    QPointer<NoteMentionSearch> self(this);
    if (!_store) {
        co_return QList<QJsonObject>();
    }
    // The query is built before the await: temporaries inside a co_await expression are unsafe with GCC 12.
    const NoteMentionQuery query{currentUserId(), likePatternForMark(mark)};
    QList<QJsonObject> rows = co_await _store->searchNotes(query);
    // The object may have been deleted during the await, so `self` is tested before `_generation`
    // is read. A null result means superseded, an empty list means no hits.
    if (!self || generation != _generation) {
        co_return std::nullopt;
    }
    co_return rows;
}

QCoro::Task<QList<QJsonObject>> NoteMentionSearch::blockSearchMiniWindow(const QString& text) {
    if (!_store) {
        co_return QList<QJsonObject>();
    }
    const NoteMentionQuery query{currentUserId(), likePatternForMark(text)};
    QList<QJsonObject> rows = co_await _store->searchNotes(query);
    co_return rows;
}

QString quoteTitle(const QString& noteText) {
    QString picked;
    for (QChar c : noteText) {
        if (isJsWhitespace(c)) {
            continue;
        }
        picked += c;
        if (picked.size() == 6) {
            return picked + QStringLiteral(">>");
        }
    }
    // Reached with fewer than six non-blank characters, as in "a b c".
    return QStringLiteral("引用内容>>");
}

}  // namespace vorlen::editor
