#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "models/content_item.h"

namespace vorlen::detail {

/// Markdown as a note's content items (tags and links cut out by the note text's rules),
/// converted on the thread pool.
[[nodiscard]] QCoro::Task<ContentList> markdownToContent(QString markdown);

/// The same on the calling thread.
[[nodiscard]] ContentList markdownToContentNow(const QString& markdown);

/// Operations made ready to store as a new note: each tag becomes its "styled-tag" embed and the
/// text ends with a line break.
[[nodiscard]] ContentList asNewNoteOperations(ContentList operations);

}  // namespace vorlen::detail
