// What a picture of the long-note window must show once words were typed into a new note.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>

#include "notes/ui/note_list_view.h"
#include "support/screenshot_checks.h"

namespace vorlen::test {

/// `rectOf` gives where a named part of the window stands in `shot`. The title bar, the toolbar,
/// the typed words and the send button are drawn, the send button whole inside the window; the
/// undo button is dark (there is something to undo) and the redo button is not.
inline void expectLongNoteWindowDrawn(const QImage& shot, const std::function<QRect(const char*)>& rectOf) {
    ASSERT_FALSE(shot.isNull());
    const struct {
        const char* name;
        double ink;
    } drawn[] = {{"longNoteHeader", 0.005}, {"longNoteToolbar", 0.01}, {"longNoteSend", 0.02}};
    for (const auto& part : drawn) {
        const QRect at = rectOf(part.name);
        ASSERT_FALSE(at.isEmpty()) << part.name;
        EXPECT_GT(shots::inkShare(shot, at), part.ink) << part.name << " is drawn";
    }
    // The typed words stand on the editor's first line; the rest of a new note's page is empty.
    const QRect editor = rectOf("longNoteEditor");
    ASSERT_GT(editor.height(), 48);
    EXPECT_GT(shots::inkShare(shot, QRect(editor.topLeft(), QSize(editor.width(), 48))), 0.004)
        << "the typed words are written";
    EXPECT_TRUE(shot.rect().contains(rectOf("longNoteSend"))) << "the send button is whole inside the window";
    const QColor dark(0x17, 0x18, 0x18);
    EXPECT_GT(shots::shareNear(shot, rectOf("longNoteUndo"), dark, 40), 0.01) << "undo is dark: it can undo";
    EXPECT_LT(shots::shareNear(shot, rectOf("longNoteRedo"), dark, 40), 0.002)
        << "redo is grey: nothing to redo";
}

/// In `listed`, a picture of `window`: the list's first card is in sight and drawn with its words.
inline void expectFirstCardDrawn(const QImage& listed, notes::ui::NoteListView& list, QWidget* window) {
    const QRect sight = shots::regionOf(list.viewport(), window, listed);
    const QRect card = list.cardRect(0).translated(sight.topLeft()).intersected(sight);
    ASSERT_GT(card.height(), 24) << "the new note's card is in sight";
    EXPECT_GT(shots::shareOtherThan(listed, card, shots::dominantColour(listed, sight)), 0.01)
        << "the new note's card is drawn";
    EXPECT_GT(shots::inkShare(listed, card), 0.01) << "with its words";
}

}  // namespace vorlen::test
