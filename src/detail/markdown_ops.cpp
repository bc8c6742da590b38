#include "detail/markdown_ops.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "editor/markdown_to_delta.h"
#include "editor/note_content_delta.h"

namespace vorlen::detail {

ContentList markdownToContentNow(const QString& markdown) {
    return editor::NoteContentDelta::toContent(editor::MarkdownToDelta::markdownToDeltaIsolate(markdown));
}

QCoro::Task<ContentList> markdownToContent(QString markdown) {
    QFuture<ContentList> converting =
        QtConcurrent::run([markdown] { return markdownToContentNow(markdown); });
    co_return co_await converting;
}

}  // namespace vorlen::detail
