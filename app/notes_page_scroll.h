#pragma once

#include <QPointer>

namespace vorlen::notes::ui {
class NoteListView;
}  // namespace vorlen::notes::ui

namespace vorlen {

/// The notes page's list jumps to its newest end after the next frame, when it shows notes (a
/// note just made stands there); nothing once the list has gone.
void scrollNotesListToNewest(QPointer<notes::ui::NoteListView> list);

}  // namespace vorlen
