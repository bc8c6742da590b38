#pragma once

#include <QString>

#include "models/content_bean.h"

namespace vorlen::notes {

/// Copying a text or a note as Markdown to the system clipboard, with the user's toast.
class NoteClipboard final {
public:
    /// The note's items in their editor form, as Markdown (trimmed; empty without content).
    [[nodiscard]] static QString markdownOf(const ContentBean& note);
    /// Puts the text on the clipboard, toasts "复制成功" and sends the copy's usage point.
    static void copyTextToClipboard(const QString& text);
    /// Puts the note's Markdown on the clipboard ("复制成功"), or toasts "没有内容可以复制".
    static void copyMarkDownOperation(const ContentBean& note);
};

}  // namespace vorlen::notes
