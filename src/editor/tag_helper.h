#pragma once

#include <QString>

namespace vorlen::editor {

class RichTextController;

/// The tag operations on a controller: inserting a chosen tag, clearing and re-applying marks.
class TagHelper final {
public:
    /// Replaces the typed mark [start, start + length) by "#name " with the tag mark on "#name".
    static void insertTag(RichTextController& controller, const QString& name, int start, int length);
    static void clearTag(RichTextController& controller);
    static void handleTagEditing(RichTextController& controller);
    static void applyTagAttribute(int start, int end, RichTextController& controller);
    /// Replaces the typed "@" mark by a note mention followed by two blanks.
    static void insertMention(RichTextController& controller, const QString& uniqueId, int start,
                              const QString& mark, const QString& title);
};

}  // namespace vorlen::editor
