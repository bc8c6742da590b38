#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "db/folder/folder_node.h"
#include "foundation/result.h"

namespace vorlen {

class Clock;
class EventBus;
class FolderNotesSink;
class FolderSendSync;
class FolderSyncOperate;
class KeyValueStore;
namespace db {
class FolderHelper;
}

/// What the folder tree controller works with.
struct FolderVivarDeps {
    db::FolderHelper& helper;
    FolderSendSync& send;
    FolderSyncOperate& operate;
    KeyValueStore& store;
    Clock& clock;
    /// The signed-in user's namespace (empty when none) for new folders' unique ids.
    std::function<QString()> nameSpace;
    /// The signed-in user's id for the per-user keys; empty: keys without a user part.
    std::function<QString()> userId;
    /// The notes page; may be null until it exists.
    FolderNotesSink* notes = nullptr;
    /// The notes each folder holds now, from the note store (folder id → count, absent: none);
    /// nothing when the store fails. Unset: the rows show the counts stored with the folders.
    std::function<std::optional<QHash<qint64, qint64>>()> noteCounts;
};

/// The one in-memory owner of the signed-in user's folder tree: selection, expand states,
/// highlight, and every folder change, each sent to the server first and applied locally only
/// after a 200 answer.
class FolderVivarController final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kHighlightMs = 2000;
    static inline const QString kRefreshId = QStringLiteral("folder_vivar_refresh");
    static inline const QString kSectionExpandId = QStringLiteral("folder_section_expand");

    explicit FolderVivarController(FolderVivarDeps deps, QObject* parent = nullptr);
    ~FolderVivarController() override;

    /// Reads the stored states and starts the first load without waiting for it.
    void start();
    void setNotesSink(FolderNotesSink* notes) { _deps.notes = notes; }

    [[nodiscard]] const QList<db::FolderItem>& folders() const { return _folders; }
    [[nodiscard]] const std::optional<QString>& selectedFolderId() const { return _selectedFolderId; }
    [[nodiscard]] const std::optional<QString>& highlightedFolderId() const { return _highlightedFolderId; }
    [[nodiscard]] bool isFolderSectionExpanded() const { return _sectionExpanded; }
    [[nodiscard]] const QHash<QString, bool>& folderExpandStates() const { return _expandStates; }
    [[nodiscard]] const QList<int>& folderChangeTicks() const { return _ticks; }
    [[nodiscard]] const QDateTime& lastLoadTime() const { return _lastLoadTime; }

    QCoro::Task<> loadFolders();
    [[nodiscard]] const db::FolderItem* findFolderById(const QString& id) const;
    [[nodiscard]] QString getFolderNameById(qint64 id) const;
    [[nodiscard]] QString getFullFolderPath(qint64 id, bool addPrefix = true) const;

    void selectFolder(const QString& id);
    void clearFolderSelection();
    void toggleFolderExpanded(const QString& id);
    void ensureFolderExpanded(const QString& id);
    void toggleFolderSectionExpanded(bool expanded);
    void highlightFolder(const QString& id);
    void refreshFolderCount(const QString& id);
    /// The rows' counts again from `noteCounts` (nothing without it); signals
    /// "folder_vivar_refresh" when one changed.
    void refreshNoteCounts();
    /// Reads the counts again `kCountDebounceMs` after the last change of a note row announced on
    /// `bus` ("dbDataChange"), for as long as this controller lives.
    void followNoteChanges(EventBus& bus);
    static constexpr qint64 kCountDebounceMs = 500;

    QCoro::Task<Result<>> handleOperateSelected(const QString& folderId, const QString& operation);
    QCoro::Task<Result<>> createFolder(const QString& name);
    QCoro::Task<Result<>> createSubfolder(const QString& parentId, const QString& name);
    QCoro::Task<Result<>> renameFolder(const QString& id, const QString& newName);
    QCoro::Task<Result<>> deleteFolder(const QString& id);
    QCoro::Task<Result<>> moveFolder(const QString& id, const QString& newParentId);
    QCoro::Task<Result<>> moveFolderWithSort(const QString& id, const QString& targetId, bool isBefore);
    QCoro::Task<Result<>> batchMoveFolderNotes(qint64 action, qint64 folderId, const QStringList& uniqueIds);

    /// The per-user key of a stored value.
    [[nodiscard]] QString userKey(const QString& key) const;

Q_SIGNALS:
    /// Views watching one of `ids` rebuild (empty: none by id).
    void updated(const QStringList& ids);
    /// Any change (the change signal's tick).
    void changed();
    void lastLoadTimeChanged(const QDateTime& time);

private:
    void _update(const QStringList& ids = {});
    void _notifyListeners();
    [[nodiscard]] db::FolderItem* _findFolder(const QString& id);
    [[nodiscard]] QString _buildFullPath(const db::FolderItem& item) const;
    [[nodiscard]] bool _isDescendantOf(const QString& folderId, const QString& targetId) const;
    void _loadFolderSectionExpandState();
    void _loadFolderExpandStates();
    /// Saves the tree's states, leaving out `without` (a folder being deleted).
    void _saveFolderExpandStates(const QString& without = {});
    void _restoreFolderExpandStates();
    QCoro::Task<Result<>> _create(qint64 pid, qint64 level, const QString& name, const QString& parentId,
                                  const QString& prefix, const QString& syncLog);

    FolderVivarDeps _deps;
    QList<int> _ticks;
    QDateTime _lastLoadTime = QDateTime::currentDateTime();
    bool _sectionExpanded = true;
    std::optional<QString> _selectedFolderId;
    std::optional<QString> _highlightedFolderId;
    /// Applies `noteCounts` to the tree; true when a count changed.
    bool _applyNoteCounts();

    QList<db::FolderItem> _folders;
    QHash<QString, bool> _expandStates;
    std::optional<quint64> _countTimer;
};

/// A folder id as text parsed to a number; 0 when it does not parse.
[[nodiscard]] qint64 folderIdNumber(const QString& id);

}  // namespace vorlen
