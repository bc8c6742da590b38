#include "app/notes_page_dialogs.h"

#include "notes/ui/edit_long_note_dialog.h"

namespace vorlen {

QCoro::Task<bool> NotesPageDialogs::run(QString value, ContentBean note, notes::ActionArgs args) {
    Q_UNUSED(args);
    if (value != QLatin1String("editLongNote") || !_area) {
        co_return false;
    }
    notes::ui::EditLongNoteDialogDeps deps;
    deps.edit = _deps.edit;
    deps.state = &_longNote;
    deps.paneWidth = _deps.paneWidth;
    notes::ui::EditLongNoteDialog::open(_area, note, std::move(deps));
    co_return true;
}

}  // namespace vorlen
