#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/event_bus.h"
#include "foundation/result.h"

namespace vorlen {

class FolderNotesSink;
class FolderVivarController;
class ToastNotifier;

/// How one folder operation reports its outcome.
struct FolderOperationOptions {
    std::optional<QString> errorMessage;
    bool showSuccess = false;
    std::optional<QString> successMessage;
};

/// The controller behind the folder section of the left panel: turns the user's folder actions
/// into operation texts for the tree controller, toasts the outcome, and keeps the tree's
/// selection and the notes page's folder filter in step.
class FolderSectionController final : public QObject {
    Q_OBJECT

public:
    static inline const QString kRefreshId = QStringLiteral("folder_refresh");
    static inline const QString kSectionExpandId = QStringLiteral("folder_section_expand");

    /// `notes` may be null until the notes page exists; `toasts` null drops the toasts.
    FolderSectionController(FolderVivarController& tree, FolderNotesSink* notes, ToastNotifier* toasts,
                            EventBus& bus, QObject* parent = nullptr);
    ~FolderSectionController() override;

    /// Starts the first load and the check of the notes page's folder filter.
    void start();

    /// Completes with true on success, false on failure (after an error toast); never fails.
    QCoro::Task<bool> performFolderOperation(const QString& folderId, const QString& operation,
                                             FolderOperationOptions options = {});
    QCoro::Task<Result<>> handleOperateSelected(const QString& folderId, const QString& operation);
    void selectFolder(const QString& folderId);
    void toggleFolderExpanded(const QString& folderId);
    void toggleFolderSectionExpanded(bool expanded);

    /// The notes page tells its filter changes here.
    void onNotesFilterChanged(bool isFolderFilter);
    void onNotesFolderFilterIdChanged(qint64 folderId);

    [[nodiscard]] FolderVivarController& tree() const { return _tree; }
    [[nodiscard]] static QString operationDescription(const QString& kind);

Q_SIGNALS:
    void updated(const QStringList& ids);

private:
    QCoro::Task<> _loadFolders();
    void _onFolderOperationSuccess(const QString& kind);
    void _signal(const QString& id) { Q_EMIT updated({id}); }

    FolderVivarController& _tree;
    FolderNotesSink* _notes;
    ToastNotifier* _toasts;
    EventBus& _bus;
    EventBus::ListenerId _initListener = 0;
};

}  // namespace vorlen
