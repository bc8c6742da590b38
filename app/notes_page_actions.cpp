#include "app/notes_page_actions.h"

#include <algorithm>

namespace vorlen {

const QList<NotesPageAction>& notesPageActions() {
    static const QList<NotesPageAction> actions{
        // The cards' menus and header, carried out by the list's operations.
        {"favor", {}},
        {"cancelCollect", {}},
        {"todo", {}},
        {"cancelTodo", {}},
        {"delete", {}},
        {"archive", {}},
        {"batch", {}},
        {"copy", {}},
        {"downOther", {}},
        {"edit", {}},
        {"append", {}},
        {"appendFile", {}},
        {"aiIdentifyImage", {}},
        {"aiExtractTxt", {}},
        {"moveToFolder", {}},
        {"moveOutFolder", {}},
        {"tranText", {}},
        {"noteTop", {}},
        {"copyMarkdown", {}},
        // The exports: the local PDF and the server's Word file.
        {"exportWord", {}},
        {"exportPdf", {}},
        // The note detail with its related notes.
        {"related", {}},
        // The note detail on its chat tab, the assistant about the note in the brainstorm scene.
        {"aiBrainStorm", {}},
        {"share", {}},
        // The safety box's moves and a note's encryption and its removal.
        {"moveInSafetyBox", {}},
        {"moveOutSafetyBox", {}},
        {"encrypt", {}},
        {"decrypt", {}},
        // The header's controls outside the menus: the re-send and the folder chip.
        {"fileReUpload", {}},
        {"selectFolder", {}},
        // The ports the operations call on their way: the draft, the long-note dialog, the
        // long-note window (a long note's edit) and the preview's "存入笔记".
        {"editDraft", {}},
        {"editLongNote", {}},
        {"longNoteWindow", {}},
        {"addTextToNote", {}},
        // The batch bar's buttons.
        {"batchDelete", {}},
        {"batchArchive", {}},
        {"batchCancel", {}},
        {"batchMove", {}},
        // The note's theme dialog (the discovery page's themes).
        {"theme", {}},
        // Waiting for their owners.
        // Only archived cards offer it, and the running page lists none: the archive list shows them.
        {"cancelArchive", QStringLiteral("archive list")},
    };
    return actions;
}

bool notesPageOffers(const QString& value) {
    const QList<NotesPageAction>& actions = notesPageActions();
    const auto it = std::find_if(actions.cbegin(), actions.cend(),
                                 [&](const NotesPageAction& a) { return a.value == value; });
    return it != actions.cend() && it->waitsFor.isEmpty();
}

}  // namespace vorlen
