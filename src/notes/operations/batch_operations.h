#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/enums.h"
#include "models/content_bean.h"

namespace vorlen {
class SocketManagerUtil;
}

namespace vorlen::notes {

class BatchFolderPicker;
class ContentController;
class ContentListController;

/// What the batch operations use.
struct BatchDeps {
    /// The list whose selection they act on; required but for `batchSelectArchive`, which the
    /// archive list also uses without a selection.
    ContentListController* list = nullptr;
    /// The notes page controller when it is registered (answers nullptr otherwise).
    std::function<ContentController*()> page;
    /// The sync socket (the shared one when unset).
    SocketManagerUtil* socket = nullptr;
    BatchFolderPicker* folderPicker = nullptr;
    std::function<bool()> online;
};

/// The batch selection of the main list and the batch requests on the sync socket.
class BatchOperations final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kTimeoutMs = 3000;

    explicit BatchOperations(BatchDeps deps, QObject* parent = nullptr);

    void addOrCancelBatchSelect(const ContentBean& note);
    void cancelBatchSelect();
    /// Brings the shown list in line after a batch change (`archiveStatus` absent: a delete).
    void batchSelectUpdate(const QStringList& uniqueIds, std::optional<NoteArchiveStatus> archiveStatus);
    /// A batch change pushed by the server (`NoteSyncServices::batchSelectUpdate`): archived or
    /// deleted notes leave the shown list, un-archived ones come back.
    void onPushedBatch(const QStringList& uniqueIds, bool archived) {
        batchSelectUpdate(uniqueIds, archived ? NoteArchiveStatus::ARCHIVE : NoteArchiveStatus::NOT_ARCHIVE);
    }
    /// Archives or un-archives the notes; `done` gets the outcome (not called for no ids).
    void batchSelectArchive(NoteArchiveStatus status, const QStringList& uniqueIds,
                            std::function<void(bool)> done);
    void batchSelectDelete(const QStringList& uniqueIds);
    QCoro::Task<> batchMoveToFolder(QStringList uniqueIds);

private:
    void send(const QString& requestId, int status, const QStringList& ids, int isArchive,
              std::function<void(bool)> done);
    [[nodiscard]] bool online() const;

    BatchDeps _deps;
};

}  // namespace vorlen::notes
