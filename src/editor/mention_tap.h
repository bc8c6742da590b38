#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen::editor {

/// What a tap on a note mention needs of the note table and the quote detail dialog.
class MentionNoteLookup {
public:
    virtual ~MentionNoteLookup() = default;
    /// Rows of the local note table with this unique id.
    virtual QCoro::Task<QList<QJsonObject>> notesByUniqueId(QString uniqueId) = 0;
    /// Opens the quote detail dialog for the note row, on its quotes view.
    virtual void showQuoteDetail(const QJsonObject& noteRow) = 0;
    /// The usage point for looking at a reference.
    virtual void reportLookReference() = 0;
};

/// A tap on a mention of `mentionedId`: a missing or purged note gives "引用笔记已被彻底删除!";
/// otherwise the host note (when given, even empty) or the mentioned one opens, or
/// "引用内容已删除，无法查看" when it cannot be found.
QCoro::Task<> handleMentionTap(MentionNoteLookup* lookup, QString mentionedId,
                               std::optional<QString> hostNoteId);

}  // namespace vorlen::editor
