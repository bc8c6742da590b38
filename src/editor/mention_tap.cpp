/*
 * Answers a tap on a note mention with two lookups: the mentioned note must exist with a status
 * other than -1, then the note to open is fetched and its first row shown.
 */
#include "editor/mention_tap.h"

#include "foundation/toast_util.h"

namespace vorlen::editor {

QCoro::Task<> handleMentionTap(MentionNoteLookup* lookup, QString mentionedId,
                               std::optional<QString> hostNoteId) {
    const QString mentioned = mentionedId;
    const std::optional<QString> host = hostNoteId;
    if (!lookup) {
        co_return;
    }
    const QList<QJsonObject> rows = co_await lookup->notesByUniqueId(mentioned);
    if (rows.isEmpty() || rows.first().value(QStringLiteral("status")).toInt() == -1) {
        ToastUtil::showWaringToast(QStringLiteral("引用笔记已被彻底删除!"));
        co_return;
    }
    // An empty host id is not replaced by the mentioned one: it skips the second lookup and ends
    // in the "cannot view" message.
    const QString target = host ? *host : mentioned;
    lookup->reportLookReference();
    QList<QJsonObject> shown;
    if (!target.isEmpty()) {
        shown = co_await lookup->notesByUniqueId(target);
    }
    if (shown.isEmpty()) {
        ToastUtil::showWaringToast(QStringLiteral("引用内容已删除，无法查看"));
        co_return;
    }
    lookup->showQuoteDetail(shown.first());
}

}  // namespace vorlen::editor
