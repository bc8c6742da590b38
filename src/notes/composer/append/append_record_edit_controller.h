#pragma once

#include <QJsonArray>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "foundation/event_bus.h"
#include "models/content_bean.h"
#include "models/model_enums.h"

namespace vorlen::notes {

class ContentController;
class DetailPageSyncManager;
class SafetyBoxNoteList;
class SmartMediaController;
class VideoFrameExtractor;

/// What an append-record editor uses of the window; a null pointer skips its feature.
struct AppendRecordDeps {
    /// The notes page controller: the parent is replaced in its shown list.
    ContentController* mainVM = nullptr;
    /// The safety box's list: shows a vault parent with its new record.
    SafetyBoxNoteList* safetyBox = nullptr;
    VideoFrameExtractor* frames = nullptr;
    EventBus* bus = nullptr;
    /// The connection state; the connectivity manager's flag when empty.
    std::function<bool()> online;
    /// The safety-box key; the key the safety box handed over when empty.
    std::function<std::optional<QByteArray>()> vaultKey;
    /// Refreshes a note on an open book detail page (nothing when no such page is open).
    std::function<void(const ContentBean&)> syncToBookDetail;
    /// Carries each posted record into the open detail pages and announces it
    /// ("relatePageUpdate"); without it the record is only announced.
    DetailPageSyncManager* detailPages = nullptr;
};

/// The input of one append-record editor and its send: the record is a note of its own whose
/// `parentId` is the parent's unique id, stored, put first under its parent, shown, posted.
class AppendRecordEditController final : public QObject {
    Q_OBJECT

public:
    enum class SelectedFileType { image, video, file };

    static inline const QString kAdded = QStringLiteral("追记添加成功");
    static inline const QString kVaultKeyMissing = QStringLiteral("保险箱密钥未就绪，请稍后重试");
    static inline const QString kStoreFailed = QStringLiteral("保存失败，请重试");
    static inline const QString kFileMissing = QStringLiteral("获取文件失败，请重新选择");
    static inline const QString kThumbnailFailed = QStringLiteral("获取视频缩略图失败，请重新选择");
    static inline const QString kImageTooLarge = QStringLiteral("选择的图片大于20MB，请重新选择");
    static inline const QString kVideoAlreadyPicked =
        QStringLiteral("已选择视频，请先发送或者删除视频后再选择");

    AppendRecordEditController(ContentBean parent, AppendRecordDeps deps, QObject* parent_ = nullptr);
    ~AppendRecordEditController() override;

    void onInit();
    void onClose();

    [[nodiscard]] const ContentBean& parentNote() const { return _parent; }
    [[nodiscard]] ContentController* mainVM() const { return _deps.mainVM; }
    [[nodiscard]] bool isSafetyBox() const { return _parent.isVault.value_or(0) == 1; }
    [[nodiscard]] SmartMediaController& imageController();
    [[nodiscard]] QStringList imagesPath() const;
    [[nodiscard]] bool filePicked() const { return !_filePath.isEmpty(); }
    /// The last send was refused (not merely empty): the input stays for a later send.
    [[nodiscard]] bool lastSendRefused() const { return _refused; }

    /// The Delta operations and plain text of the input, set just before sending.
    QJsonArray content;
    QString text;

    /// Saves and sends the input as an append record; false when there was nothing to send or
    /// the send was refused (the input is then kept). With `waitForUpload` the call ends only
    /// after the post has succeeded or failed.
    QCoro::Task<bool> recordMessage(bool waitForUpload = false);
    [[nodiscard]] static QString getNoteType(const QStringList& paths, bool textPresent, bool video,
                                             bool file);

    /// Picked pictures or one video for the next record; a refusal is a warning toast.
    QCoro::Task<bool> selectPicAndVideo(QStringList files);
    /// Checks one picked file and, when it qualifies, appends it at once as a record whose
    /// content is a single line break, waiting for the post.
    QCoro::Task<bool> selectFileAndRecord(QString path);
    QCoro::Task<bool> prepareSelectedFile(QString path);
    [[nodiscard]] static SelectedFileType selectedFileType(const QString& path);

    /// Stores a new upload state of `record` and shows it under its parent.
    /// Shows the record in `state` under its parent; `writeState` false when the send's outcome
    /// was already written (guarded) and the row must not be touched again.
    void refreshContentList(ContentBean& record, UploadStatusType state, bool writeState = true);
    /// The outcome of a send that ended before its post, guarded as every answer's write-back.
    void settleState(ContentBean& record, UploadStatusType state, std::optional<qint64> sentUpdateTime);
    /// After an answer: the outcome written only over the row as it was sent, then shown as the
    /// store holds it.
    void settleOutcome(ContentBean& record, std::optional<qint64> sentUpdateTime);

Q_SIGNALS:
    /// The record was stored and shown under its parent.
    void recordAdded(const QString& uniqueId);
    /// The post of the record ended (either way).
    void recordPosted(const QString& uniqueId, bool ok);
    void updated();

private:
    [[nodiscard]] bool online() const;
    [[nodiscard]] std::optional<QByteArray> vaultKey() const;
    [[nodiscard]] EventBus& bus() const;
    void showParent(const ContentBean& record, bool replace);
    void syncToBookDetail();
    void putUnderParent(const ContentBean& record);
    /// `_parent` becomes the parent's stored row with its records.
    void reloadParent();
    QCoro::Task<> uploadNoteList(QString typeName, QJsonArray contentJson, ContentBean record,
                                 QStringList paths, MediaList media);
    QCoro::Task<std::optional<MediaList>> upLoadFile(MediaList media, QString uniqueId, QString kind);
    void updataTagList(const ContentBean& record, const QStringList& tags, BlockActiveType action);

    ContentBean _parent;
    AppendRecordDeps _deps;
    SmartMediaController* _media = nullptr;
    QString _filePath;
    bool _refused = false;
};

}  // namespace vorlen::notes
