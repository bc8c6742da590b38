#pragma once

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/clock.h"
#include "settings/import_models.h"

namespace vorlen {

class DioManager;
class ImportController;
class UploadManager;
namespace db {
class ImportHelper;
}

/// The window's import task list, which the sign-in page empties, and the way to the open
/// import page's controller.
class ImportService final : public QObject {
    Q_OBJECT

public:
    explicit ImportService(QObject* parent = nullptr) : QObject(parent) {}

    /// The service's running import tasks, newest first.
    [[nodiscard]] QList<ImportListItem>& importTaskList() { return _tasks; }
    void clearImportTaskList();
    /// Removes the failed upload `fileId` through the open import page's controller, if any.
    void deleteFailedImportTasks(const QString& fileId);

    void setController(ImportController* controller) { _controller = controller; }
    [[nodiscard]] ImportController* controller() const { return _controller; }

Q_SIGNALS:
    void importTaskListChanged();

private:
    QList<ImportListItem> _tasks;
    QPointer<ImportController> _controller;
};

/// What the import page's controller and its uploads' completion use of the window.
struct ImportDeps {
    DioManager* client = nullptr;
    UploadManager* uploads = nullptr;
    db::ImportHelper* log = nullptr;
    /// The window's import list; the upload's completion may outlive it.
    QPointer<ImportService> service;
    /// The signed-in user's id and namespace (the upload id's suffix).
    std::function<qint64()> userId;
    std::function<QString()> nameSpace;
    /// The user's "file" folder that the zip is copied into before its upload.
    std::function<QString()> fileFolder;
    /// The one-file picker of zip files; nothing when cancelled.
    std::function<QCoro::Task<std::optional<QStringList>>()> pickZip;
};

/// The state of the import page: the local uploads from the import log, the service's running
/// and finished tasks, polled every second while the page is open.
class ImportController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 1000;
    static constexpr int kReloadDelayMs = 100;

    explicit ImportController(ImportDeps deps, QObject* parent = nullptr);
    ~ImportController() override;

    /// Starts polling and reads the log; a row whose stored transfer completed in an earlier run
    /// creates its task now.
    void onInit();
    void onClose();
    [[nodiscard]] bool closed() const { return _closed; }

    void selectFile();
    void handleDroppedFiles(const QStringList& paths);
    void switchTab(ImportTab tab);
    void deleteFailedUploadFile(const QString& fileId);
    void queryUploadingFiles();
    void updateImportLogStatus(const ImportListItem& item);

    [[nodiscard]] ImportTab tab() const { return _tab; }
    [[nodiscard]] const QList<ImportListItem>& importingTasks() const;
    [[nodiscard]] const ImportList& completedTasks() const { return _completed; }
    [[nodiscard]] const QList<ImportListItem>& localUploads() const { return _local; }
    [[nodiscard]] bool fetching() const { return _fetching; }
    [[nodiscard]] static QStringList importingHeader() { return {"文件", "大小", "状态"}; }
    [[nodiscard]] static QStringList completedHeader() { return {"文件", "大小", "完成时间"}; }

    /// The MD5 of the whole file as lower-case hex, read in chunks on the thread pool; empty when
    /// the file is missing or cannot be read.
    static QCoro::Task<QString> fileMd5(QString path);
    /// Applies one task of a poll answer to the lists; the answer's caller redraws them.
    void mergeTask(const ImportListItem& task);
    /// Creates the service's task of a completed upload (the transfer's completion action).
    static QCoro::Task<> createImportTask(ImportDeps deps, ImportListItem item);
    QCoro::Task<> fetchImportingTasks() { return fetchImportTasks(true, ImportStatus::IN_PROGRESS); }

Q_SIGNALS:
    /// The page shows the lists again.
    void changed();

private:
    bool validateFile(const QString& path);
    QCoro::Task<> uploadFile(QString path);
    void saveImportTask(const ImportListItem& item);
    QCoro::Task<> fetchImportTasks(bool merge, ImportStatus status);
    void startPolling();
    void schedulePoll();
    void stopPolling();
    void resumeCompletedUploads();
    void removeLocal(const QString& fileId);
    QList<ImportListItem>& importing();
    /// What the page's lists show, to tell whether an answer changed them.
    [[nodiscard]] QJsonArray shownLists() const;
    /// Tells the page to draw the lists again when they differ from `before`.
    void redrawIfChanged(const QJsonArray& before);

    ImportDeps _deps;
    ImportTab _tab = ImportTab::importing;
    // The poll runs on the process clock; the one it was scheduled on is the one that cancels it.
    Clock* _pollClock = nullptr;
    Clock::TimerId _pollTimer = 0;
    bool _closed = false;
    bool _fetching = false;
    QList<ImportListItem> _ownImporting;  // without a service (tests of the merge alone)
    ImportList _completed;
    QList<ImportListItem> _local;
};

}  // namespace vorlen
