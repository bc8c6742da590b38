#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "notes/folders/folder_select_controller.h"
#include "notes/operations/note_action_ports.h"

namespace vorlen {
class FolderSectionController;
class KeyValueStore;
class ToastNotifier;

/// The notes page's openers of the move-to-folder dialog, modal over the page's window: a card's
/// "移动到文件夹" (its menu and its "未分类" chip) moves that note, the batch bar's moves the ticked
/// notes. Other card actions go on to `next`.
class NotesPageFolderMoves final : public QObject,
                                   public notes::NoteActionPorts,
                                   public notes::BatchFolderPicker {
public:
    struct Deps {
        /// The window's folder section (the dialog's new folders are made through it); none
        /// before the left panel holds one.
        std::function<FolderSectionController*()> section;
        /// Where the dialog's recently used folders are kept.
        KeyValueStore* store = nullptr;
        ToastNotifier* toasts = nullptr;
        /// The widget whose window the dialog stands over.
        std::function<QWidget*()> over;
        /// After a move: the left panel's counts again.
        std::function<void()> recount;
    };

    NotesPageFolderMoves(Deps deps, notes::NoteActionPorts* next);

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;
    QCoro::Task<bool> showForBatch(QList<ContentBean> notes) override;
    /// The dialog in pick mode: the chosen folder goes to `picked` and nothing moves.
    void pickFolder(std::function<void(const db::FolderItem&)> picked);

private:
    /// Shows the dialog for `request`; true when the notes were moved.
    QCoro::Task<bool> move(FolderSelectRequest request);

    Deps _deps;
    notes::NoteActionPorts* _next = nullptr;
};

}  // namespace vorlen
