#include "notes/folders/ui/folder_move_dialog.h"

#include <qcoro/qcorosignal.h>

#include "notes/folders/folder_section_controller.h"
#include "notes/folders/ui/folder_select_dialog.h"

namespace vorlen {

FolderMoveDialog::FolderMoveDialog(QWidget* over, FolderSectionController& section, KeyValueStore& store,
                                   ToastNotifier* toasts, FolderSelectRequest request) {
    QWidget* window = over ? over->window() : nullptr;
    _controller = new FolderSelectController(section.tree(), store, toasts, std::move(request), this);
    auto* dialog = new FolderSelectDialog(*_controller, section, window);
    dialog->setObjectName(QStringLiteral("folderSelectDialog"));
    dialog->setWindowFlag(Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    _dialog = dialog;
    // The opening goes with its window when the window goes first (the page's end).
    setParent(dialog);
    connect(_controller, &FolderSelectController::finished, this, [this](bool result) { settle(result); });
    connect(dialog, &FolderSelectDialog::dismissed, this, &FolderMoveDialog::dismiss);
}

FolderMoveDialog::~FolderMoveDialog() = default;

FolderMoveDialog* FolderMoveDialog::open(QWidget* over, FolderSectionController& section,
                                         KeyValueStore& store, ToastNotifier* toasts,
                                         FolderSelectRequest request,
                                         std::function<void(std::optional<bool>)> settled) {
    auto* opening = new FolderMoveDialog(over, section, store, toasts, std::move(request));
    opening->_settled = std::move(settled);
    opening->_controller->open();
    if (opening->_dialog->parentWidget()) {
        // Centred over the window it stands on.
        const QRect host = opening->_dialog->parentWidget()->geometry();
        opening->_dialog->move(host.center() - opening->_dialog->rect().center());
    }
    opening->_dialog->show();
    opening->_dialog->raise();
    opening->_dialog->activateWindow();
    return opening;
}

QCoro::Task<std::optional<bool>> FolderMoveDialog::show(QWidget* over, FolderSectionController& section,
                                                        KeyValueStore& store, ToastNotifier* toasts,
                                                        FolderSelectRequest request) {
    FolderMoveDialog* opening = open(over, section, store, toasts, std::move(request), {});
    // The awaiter's resumption is a queued call to the opening. Were the opening deleted on
    // settling, a flush of deferred deletions before that call is delivered (a nested loop, a
    // test's wait) would drop it and the awaiter would never resume: the window goes only once
    // the awaiter has its result.
    opening->_deleteOnSettle = false;
    QPointer<FolderSelectDialog> dialog = opening->_dialog;
    auto waiting = qCoro(opening, &FolderMoveDialog::done);
    const int result = co_await waiting;
    if (dialog) {
        dialog->deleteLater();  // with the opening and its controller
    }
    co_return result < 0 ? std::nullopt : std::optional<bool>(result == 1);
}

void FolderMoveDialog::dismiss() {
    if (_ended) {
        return;
    }
    if (_controller->submitting()) {
        // The move is on its way: the window goes now, the outcome settles the opening.
        if (_dialog) {
            _dialog->hide();
        }
        return;
    }
    settle(std::nullopt);
}

void FolderMoveDialog::settle(std::optional<bool> result) {
    if (_ended) {
        return;
    }
    _ended = true;
    if (_dialog) {
        _dialog->hide();
    }
    Q_EMIT done(result ? int(*result) : -1);
    if (_settled) {
        const auto settled = std::move(_settled);
        _settled = {};
        settled(result);
    }
    if (_dialog && _deleteOnSettle) {
        _dialog->deleteLater();  // with this opening and its controller
    }
}

}  // namespace vorlen
