#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "db/folder/folder_node.h"

namespace vorlen {

class FolderVivarController;
class KeyValueStore;
class ToastNotifier;

/// What the move-to-folder dialog was opened for.
struct FolderSelectRequest {
    /// The unique id of the one note to move (not a batch); empty when absent.
    QString noteUniqueId;
    bool isBatch = false;
    /// The unique ids of a batch's notes (empty entries for notes without one); absent: none given.
    std::optional<QStringList> notesList;
    /// The tag whose notes are moved; only changes the title.
    QString sourceTag;
    /// Pick mode: the chosen folder goes here and nothing is moved.
    std::function<void(const db::FolderItem&)> submitFolderIdCall;
};

/// The state and steps of the move-to-folder dialog: its own expand map, the recently used
/// folders, the selection and the confirm that moves the notes through the tree controller.
class FolderSelectController final : public QObject {
    Q_OBJECT

public:
    static inline const QString kRecentKey = QStringLiteral("folder_move_recent_ids");
    static constexpr int kMaxRecent = 10;

    FolderSelectController(FolderVivarController& tree, KeyValueStore& store, ToastNotifier* toasts,
                           FolderSelectRequest request, QObject* parent = nullptr);

    /// Every folder collapsed in the dialog, the recent folders loaded (and the stored list cleaned).
    void open();

    /// The title without its emphasis: what will be moved.
    [[nodiscard]] QString descriptionText() const;
    /// The emphasised part of the title ("#tag" or the count); empty in pick mode.
    [[nodiscard]] QString descriptionEmphasis() const;
    [[nodiscard]] const QList<db::FolderItem>& recentFolders() const { return _recent; }
    [[nodiscard]] const std::optional<QString>& selectedFolderId() const { return _selectedId; }
    [[nodiscard]] bool submitting() const { return _submitting; }
    [[nodiscard]] bool canConfirm() const { return _selectedId && !_submitting; }
    [[nodiscard]] bool isExpanded(const QString& id) const { return _expand.value(id, false); }
    [[nodiscard]] bool pickMode() const { return static_cast<bool>(_request.submitFolderIdCall); }
    [[nodiscard]] FolderVivarController& tree() const { return _tree; }

    void selectFolder(const QString& id);
    /// A row of the dialog's tree chose its folder (the usage point, then `selectFolder`).
    void chooseRow(const QString& id);
    /// The new-folder entry was clicked (its usage point).
    void newFolderClicked();
    void toggleDialogExpand(const QString& id);
    QCoro::Task<> handleRecentChipTap(const db::FolderItem& folder);
    QCoro::Task<> handleConfirm();
    /// "取消": closes with false; ignored while a move is on its way (its outcome closes).
    void cancel();

    /// Every folder id of the tree now.
    [[nodiscard]] QSet<QString> collectFolderIds() const;
    /// After a new folder was made: selects it (by the ids that are new, its name, else the
    /// highlighted folder) and expands its ancestors. The id selected, empty when none.
    QString selectCreatedFolder(const QSet<QString>& idsBefore, const QString& name);

    /// The stored recent ids as read: text items of a list, in order.
    [[nodiscard]] QStringList storedRecentIds() const;

Q_SIGNALS:
    /// The dialog closes: true moved (or picked), false cancelled or failed.
    void finished(bool result);
    void changed();
    /// Scroll the list so that this folder's row stands in the middle.
    void scrollToFolderRequested(const QString& id);

private:
    void _loadAndSanitizeRecentFolders();
    void _recordRecentFolder(const QString& id);
    QCoro::Task<bool> _moveNotes(qint64 folderId, QStringList uniqueIds);
    [[nodiscard]] QString _storeKey() const;

    FolderVivarController& _tree;
    KeyValueStore& _store;
    ToastNotifier* _toasts;
    FolderSelectRequest _request;
    std::optional<QString> _selectedId;
    bool _submitting = false;
    QHash<QString, bool> _expand;
    QList<db::FolderItem> _recent;
};

}  // namespace vorlen
