#pragma once

// What a note of the shown list keeps of its plain text. A plain note's "searchStr" is its
// content's text, written again from the content on every store write; the list holds thousands of
// notes, so the pages it reads let that copy go (it would be the largest part of each note) and
// every reader takes the text from the content again.

#include <QList>
#include <QString>

#include "models/content_bean.h"
#include "models/note_text.h"

namespace vorlen::notes {

/// The note's plain text: its "searchStr", else (a listed plain note) its content's text.
[[nodiscard]] inline QString plainTextOf(const ContentBean& note) {
    if (note.searchStr) {
        return *note.searchStr;
    }
    return note.content && note.isVault != 1 ? note_text::getCopyValue(*note.content) : QString();
}

/// Lets the listed plain notes' copies of their content's text go (vault notes keep theirs: their
/// content is not their text).
inline void dropDerivedText(QList<ContentBean>& notes) {
    for (ContentBean& n : notes) {
        if (n.content && n.isVault != 1) {
            n.searchStr.reset();
        }
        for (ContentBean& r : n.appendRecords) {
            if (r.content && r.isVault != 1) {
                r.searchStr.reset();
            }
        }
    }
}

}  // namespace vorlen::notes
