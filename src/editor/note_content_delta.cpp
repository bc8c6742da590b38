/*
 * Converts note content to an editor Delta and back. toDelta() makes one insert call for each
 * stored item, as an embed or as text, while toContent() collects the document's inserts as JSON
 * and has them split by the given rules, or by the program's patterns when none are given.
 */
#include "editor/note_content_delta.h"

#include "foundation/cons.h"
#include "models/note_text.h"

namespace vorlen::editor {

namespace {

// Drops null values and the type "text", so type "text", bold true and link null leave only bold.
// erase() already returns the next entry, so the loop steps forward only past kept ones.
QJsonObject editorAttributes(QJsonObject attrs) {
    for (auto it = attrs.begin(); it != attrs.end();) {
        const bool plainKind = it.key() == QLatin1String("type") && it.value() == QLatin1String("text");
        it = (plainKind || it.value().isNull()) ? attrs.erase(it) : std::next(it);
    }
    return attrs;
}

}  // namespace

Delta NoteContentDelta::toDelta(const ContentList& content) {
    Delta delta;
    for (const ContentItem& item : content) {
        const QJsonObject edit = item.toEditJson();
        const QJsonObject attrs = editorAttributes(edit.value(QStringLiteral("attributes")).toObject());
        const QJsonValue insert = edit.value(QStringLiteral("insert"));
        if (insert.isObject() && !insert.toObject().isEmpty()) {
            delta.insertEmbed(insert.toObject(), attrs);
        } else {
            // Text, and embeds whose stored text is not an insert map: nothing is dropped.
            delta.insert(item.insert.value_or(QString()), attrs);
        }
    }
    return delta;
}

ContentList NoteContentDelta::toContent(const Delta& document, const QList<RuleBean>& rules) {
    QJsonArray operations;
    for (const DeltaOp& op : document.ops()) {
        // Retains and deletes carry no content of their own, so they are left out.
        if (op.isInsert()) {
            operations.append(op.toJson());
        }
    }
    return note_text::splitWithPatternsText(operations, rules);
}

ContentList NoteContentDelta::toContent(const Delta& document) {
    return toContent(document, Cons::patterns());
}

}  // namespace vorlen::editor
