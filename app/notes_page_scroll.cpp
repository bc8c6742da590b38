#include "app/notes_page_scroll.h"

#include <QTimer>

#include "notes/ui/note_list_view.h"

namespace vorlen {

void scrollNotesListToNewest(QPointer<notes::ui::NoteListView> list) {
    if (!list) {
        return;
    }
    // After the frame that shows the new note: its card is measured by then.
    QTimer::singleShot(0, list, [list] {
        if (!list || list->noteIndexAtRow(0) < 0) {
            return;
        }
        // The newest note lies at the bottom of a reversed list, else at the top.
        list->showNewest();
    });
}

}  // namespace vorlen
