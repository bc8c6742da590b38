#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"

class QTemporaryDir;

namespace vorlen {
class DioManager;
}

namespace vorlen::exporting {

/// The body of the request that asks the server to package the user's note files.
struct ExportModelParams {
    QString userId;

    /// "is_archive" 0, "status" 1, "type" [] and "user_id".
    [[nodiscard]] QJsonObject toJson() const;
};

struct ExportNoteDeps {
    /// The API client of the window (its base is the API host).
    DioManager* client = nullptr;
    /// The signed-in user's id (the package holds "<user id>/<note id>/<file>").
    std::function<QString()> userId;
    /// The signed-in user's media folder: only its regular files are copied next to the page.
    std::function<QString()> mediaFolder;
    /// The notes to export; none: the store's (`db::NoteExportQueries`).
    std::function<QList<ContentBean>()> findNotes;
    /// Between two polls of the server's task.
    int pollIntervalMs = 1000;
    /// Where the private folder of the downloaded archive is made; empty: the system's.
    QString tempRoot;
};

/// The export of all notes into one offline page: a folder is picked, the server packages the
/// note files (polled until ready), the package is downloaded and unpacked into "file", the page
/// "tavo_notes.html" is written from the local notes, and the server is told. Progress and the
/// outcome go to the window's progress panel. One run at a time: a new run ends the wait of the
/// one before, which then shows nothing more.
class ExportNoteController final : public QObject {
    Q_OBJECT

public:
    static inline const QString kCreatePath = QStringLiteral("/v1/block/create-export");
    static inline const QString kProcessPath = QStringLiteral("/v1/block/export-process");
    static inline const QString kUpdatePath = QStringLiteral("/v1/block/update-export");

    static inline const QString kStarted = QStringLiteral("已选择离线网页格式，开始导出...");
    static inline const QString kPreparing = QStringLiteral("正在准备导出...");
    static inline const QString kNotifying = QStringLiteral("正在通知服务器...");
    static inline const QString kPolling = QStringLiteral("正在查询导出状态...");
    static inline const QString kGenerating = QStringLiteral("正在生成HTML文件");
    static inline const QString kSucceeded = QStringLiteral("导出成功，文件已保存到指定位置");
    static inline const QString kNoNotes = QStringLiteral("没有需要导出的笔记");
    static inline const QString kFailed = QStringLiteral("导出失败，请稍后重试");
    static inline const QString kServerFailed = QStringLiteral("服务端导出失败: ");

    explicit ExportNoteController(ExportNoteDeps deps, QObject* parent = nullptr);
    ~ExportNoteController() override;

    /// Runs the whole export and reports its outcome itself.
    QCoro::Task<> exportNote();
    [[nodiscard]] QList<ContentBean> findNoteData() const;
    /// Ends the polling of a run in progress (the controller is being closed).
    void onClose();

    [[nodiscard]] bool polling() const { return _timer.isActive(); }

Q_SIGNALS:
    /// After each run that got a folder and was not replaced: the toast's text.
    void finished(bool succeeded, const QString& message);

private:
    struct Wait;

    QCoro::Task<Result<qint64>> notifyBackendAndGetTaskId();
    /// The package's address, empty when the server has none; a failure's text otherwise.
    QCoro::Task<Result<QString>> pollForDownloadUrl(qint64 exportId);
    QCoro::Task<> pollOnce(std::shared_ptr<Wait> wait);
    /// Nothing when the package is unpacked into `target`; the failure's text otherwise.
    /// `folder` holds the archive and `target`; it lives until the download's worker has ended.
    QCoro::Task<std::optional<QString>> downloadPackage(QString url, QString zipPath, QString target,
                                                        std::shared_ptr<QTemporaryDir> folder);
    QCoro::Task<> reportExportSuccess(qint64 exportId);
    /// Ends a wait still open (a new run or the close), so that its run stops.
    void endWait();

    ExportNoteDeps _deps;
    QTimer _timer;
    quint64 _run = 0;
    /// A run shows the panel now.
    bool _showing = false;
    std::shared_ptr<Wait> _wait;
    /// Set when the run in progress ends: its files stop moving into the folder it picked.
    std::shared_ptr<std::atomic_bool> _stop = std::make_shared<std::atomic_bool>(false);
};

}  // namespace vorlen::exporting
