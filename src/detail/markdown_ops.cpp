/*
 * Converts Markdown to content items by way of a delta, and prepares items for storage as a new
 * note.
 */
#include "detail/markdown_ops.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "editor/markdown_to_delta.h"
#include "editor/note_content_delta.h"

namespace vorlen::detail {

ContentList markdownToContentNow(const QString& markdown) {
    return editor::NoteContentDelta::toContent(editor::MarkdownToDelta::markdownToDeltaIsolate(markdown));
}

ContentList asNewNoteOperations(ContentList operations) {
    for (ContentItem& op : operations) {
        // Only the insert is rewritten, the attributes stay: the tag work becomes
        // {"styled-tag":{"name":"work"}} as text.
        if (op.attributes.type == ElementType::tag && op.insert) {
            const QJsonObject embed{
                {QStringLiteral("styled-tag"), QJsonObject{{QStringLiteral("name"), *op.insert}}}};
            op.insert = QString::fromUtf8(QJsonDocument(embed).toJson(QJsonDocument::Compact));
        }
    }
    // The empty test must come first, since last() needs an element. An empty list becomes a
    // single line break.
    if (operations.isEmpty() || operations.last().isEmbed() ||
        !operations.last().insert.value_or(QString()).endsWith(u'\n')) {
        ContentItem lineBreak;
        lineBreak.insert = QStringLiteral("\n");
        operations.append(lineBreak);
    }
    return operations;
}

QCoro::Task<ContentList> markdownToContent(QString markdown) {
    // The lambda copies the text, so the worker thread reads its own string.
    QFuture<ContentList> converting =
        QtConcurrent::run([markdown] { return markdownToContentNow(markdown); });
    co_return co_await converting;
}

}  // namespace vorlen::detail
