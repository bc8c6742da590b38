#pragma once

#include "editor/media_transfer_source.h"

#include <QPointer>

namespace vorlen {
class DownloadManager;
struct DownloadTask;
}  // namespace vorlen

namespace vorlen::editor {

/// The media views' download queue over the window's `DownloadManager`: it only translates
/// tasks between the two forms; every transfer decision stays in the manager.
class TransferMediaSource final : public MediaTransferSource {
    Q_OBJECT
public:
    /// `downloads`: the queue to follow (the window's instance when null).
    explicit TransferMediaSource(DownloadManager* downloads = nullptr, QObject* parent = nullptr);

    [[nodiscard]] std::optional<MediaDownloadTask> activeTask(const QString& id) const override;
    QCoro::Task<std::optional<MediaDownloadTask>> storedTask(QString id) override;
    QCoro::Task<> updateStoredTask(MediaDownloadTask task) override;
    void addTask(const MediaDownloadTask& task) override;
    void pauseTask(const QString& id) override;
    void resumeTask(const QString& id) override;

    [[nodiscard]] static MediaDownloadTask fromDownload(const DownloadTask& task);
    [[nodiscard]] static DownloadTask toDownload(const MediaDownloadTask& task);

    /// The local copy of an attachment, relative to the user's data folder:
    /// "/<block type>/<cache file name of the name (else the path's base name) and the file id>".
    [[nodiscard]] static QString localRelativePath(const QString& fileId, const QString& blockType,
                                                   const QString& name, const QString& path);
    /// The absolute form of a path relative to the user's data folder.
    [[nodiscard]] static QString absolutePath(const QString& relativePath);
    /// Whether the local copy exists with exactly `size` bytes.
    [[nodiscard]] static bool localComplete(const QString& relativePath, qint64 size);

private:
    [[nodiscard]] DownloadManager* downloads() const;
    QPointer<DownloadManager> _downloads;
};

}  // namespace vorlen::editor
