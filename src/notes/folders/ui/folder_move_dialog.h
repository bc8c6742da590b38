#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "notes/folders/folder_select_controller.h"
#include "notes/folders/ui/folder_select_dialog.h"

namespace vorlen {

class FolderSectionController;
class KeyValueStore;
class ToastNotifier;

/// One opening of the move-to-folder dialog: its controller and its window, modal over the
/// opener's window, until the dialog settles. It settles once with true (moved or picked), false
/// ("取消", a failed move) or no result (closed by its close icon or the window's close). A close
/// while a move is on its way hides the window; the opening settles with the move's outcome, so
/// the caller still refreshes what moved.
class FolderMoveDialog final : public QObject {
    Q_OBJECT

public:
    /// Opens the dialog over `over`'s window; `settled` is called once (not after the opening
    /// was destroyed without settling, which only the window's end does).
    static FolderMoveDialog* open(QWidget* over, FolderSectionController& section, KeyValueStore& store,
                                  ToastNotifier* toasts, FolderSelectRequest request,
                                  std::function<void(std::optional<bool>)> settled);
    /// The same, awaited. The awaiting coroutine resumes once, after the dialog has closed; the
    /// window is deleted after it resumed.
    static QCoro::Task<std::optional<bool>> show(QWidget* over, FolderSectionController& section,
                                                 KeyValueStore& store, ToastNotifier* toasts,
                                                 FolderSelectRequest request);

    [[nodiscard]] FolderSelectDialog* dialog() const { return _dialog; }
    [[nodiscard]] FolderSelectController* controller() const { return _controller; }
    ~FolderMoveDialog() override;

Q_SIGNALS:
    /// Emitted once, as the opening ends: 1 moved (or picked), 0 cancelled or failed, -1 closed
    /// without a result.
    void done(int result);

private:
    FolderMoveDialog(QWidget* over, FolderSectionController& section, KeyValueStore& store,
                     ToastNotifier* toasts, FolderSelectRequest request);
    void settle(std::optional<bool> result);
    void dismiss();

    FolderSelectController* _controller = nullptr;
    QPointer<FolderSelectDialog> _dialog;
    std::function<void(std::optional<bool>)> _settled;
    bool _ended = false;
    // Off while an awaiter holds the opening: it deletes the window once it has resumed.
    bool _deleteOnSettle = true;
};

}  // namespace vorlen
