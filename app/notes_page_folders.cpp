/*
 * Opens the folder dialog over the page's window for three kinds of request: moving one note,
 * moving a batch, or only picking a folder for a callback. The entry points each fill a
 * FolderSelectRequest and hand it to move(), which shows the dialog, waits for its result and asks
 * for new counts after a successful move. Card actions other than moveToFolder go on to the next
 * port.
 */
#include "app/notes_page_folders.h"

#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "notes/folders/folder_section_controller.h"
#include "notes/folders/ui/folder_move_dialog.h"

namespace vorlen {

NotesPageFolderMoves::NotesPageFolderMoves(Deps deps, notes::NoteActionPorts* next)
    : _deps(std::move(deps)), _next(next) {}

QCoro::Task<bool> NotesPageFolderMoves::run(QString value, ContentBean note, notes::ActionArgs args) {
    if (value == QLatin1String("moveToFolder")) {
        FolderSelectRequest request;
        request.noteUniqueId = note.unique_id.value_or(QString());
        auto moving = move(std::move(request));
        co_return co_await moving;
    }
    // Without a next port the action is reported as not done.
    if (!_next) {
        co_return false;
    }
    auto running = _next->run(std::move(value), std::move(note), std::move(args));
    co_return co_await running;
}

QCoro::Task<bool> NotesPageFolderMoves::showForBatch(QList<ContentBean> notes) {
    FolderSelectRequest request;
    request.isBatch = true;
    QStringList ids;
    for (const ContentBean& n : notes) {
        ids.append(n.unique_id.value_or(QString()));
    }
    request.notesList = ids;
    auto moving = move(std::move(request));
    co_return co_await moving;
}

void NotesPageFolderMoves::pickFolder(std::function<void(const db::FolderItem&)> picked) {
    FolderSelectRequest request;
    request.submitFolderIdCall = std::move(picked);
    // Nobody awaits this run: the choice arrives through submitFolderIdCall, so the bool is
    // dropped.
    QCoro::connect(move(std::move(request)), this, [](bool) {});
}

QCoro::Task<bool> NotesPageFolderMoves::move(FolderSelectRequest request) {
    FolderSectionController* section = _deps.section ? _deps.section() : nullptr;
    QWidget* over = _deps.over ? _deps.over() : nullptr;
    if (!section || !_deps.store || !over) {
        LogUtils::e(QStringLiteral("移动到文件夹失败: 没有文件夹"));
        ToastUtil::showErrorToast(QStringLiteral("移动操作失败"));
        co_return false;
    }
    // The page can be deleted while the dialog is open, so the guard is tested after the wait,
    // before `_deps` is touched again.
    QPointer<NotesPageFolderMoves> self(this);
    auto showing = FolderMoveDialog::show(over, *section, *_deps.store, _deps.toasts, std::move(request));
    const std::optional<bool> moved = co_await showing;
    // An empty result counts as not moved, the same as false.
    if (!self || !moved.value_or(false)) {
        co_return false;
    }
    if (_deps.recount) {
        _deps.recount();
    }
    co_return true;
}

}  // namespace vorlen
