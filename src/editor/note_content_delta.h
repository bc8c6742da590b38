#pragma once

#include "editor/delta.h"
#include "foundation/rule_bean.h"
#include "models/content_item.h"

#include <QList>

namespace vorlen::editor {

/// The one bridge between a note's stored content and the editor's document.
class NoteContentDelta final {
public:
    /// Stored items into an editor document: embeds' JSON text decoded into their insert maps,
    /// editor attributes without the plain "text" kind and without null values. An embed whose
    /// text does not decode into a map stays in the document as its text.
    [[nodiscard]] static Delta toDelta(const ContentList& content);
    /// An editor document into stored items: text runs cut by `rules` into text, tag and link
    /// items, each embed one typed item ("styled-tag" embeds become tag items).
    [[nodiscard]] static ContentList toContent(const Delta& document, const QList<RuleBean>& rules);
    /// The same with the note text's standard rules (tags, then links).
    [[nodiscard]] static ContentList toContent(const Delta& document);
};

}  // namespace vorlen::editor
