#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "db/offline/offline_poster.h"
#include "db/offline/offline_vault_sealer.h"
#include "foundation/crypto_util.h"
#include "foundation/enums.h"
#include "models/content_bean.h"
#include "models/media.h"

namespace vorlen::db {

/// Uploads attachments that lie only on this machine; nothing when the upload failed.
class OfflineMediaUploader {
public:
    using Progress = std::function<void(double fraction)>;
    virtual ~OfflineMediaUploader() = default;
    virtual QCoro::Task<std::optional<MediaList>> upload(MediaList media, QString uniqueId,
                                                         QString storageKind, Progress progress) = 0;
};

/// What follows an accepted offline note: the AI work on a recording. The note utilities
/// implement it; without one nothing follows.
class OfflineFollowUp {
public:
    virtual ~OfflineFollowUp() = default;
    /// A recording note of type "file": transcribe its first attachment.
    virtual void startFileVoiceParse(const ContentBean& note, const Media& first) = 0;
    /// Any other recording note: its summary from the stored transcript segments (an empty list
    /// when none) and the stored voice task (none when absent or unreadable).
    virtual void startRecordingSummary(const ContentBean& note, const QJsonArray& segments,
                                       const std::optional<QJsonObject>& voiceTask) = 0;
};

/// Re-sends the notes saved offline, one after another, and the single-note send of a
/// composer retry. Transport errors and 5xx answers leave a note waiting with its own update
/// time; only definitive rejections mark it failed. A note already in flight is never posted
/// again by an overlapping pass. Remote records carry ids, codes and counts, never note text.
class OfflineData final {
public:
    using ResultCallback = std::function<void(const ContentBean&)>;

    static const QString kNewNote;
    static const QString kNewSafetyBoxNote;
    static const QString kEditNote;
    static const QString kEditSafetyBoxNote;
    static const QString kEncryptNote;

    static void setPoster(std::shared_ptr<OfflinePoster> poster);
    static void setMediaUploader(std::shared_ptr<OfflineMediaUploader> uploader);
    static void setFollowUp(std::shared_ptr<OfflineFollowUp> followUp);
    /// Null restores the default sealer (CryptoOfflineVaultSealer over the held key).
    static void setVaultSealer(std::shared_ptr<OfflineVaultSealer> sealer);
    /// Whether the safety box's controller exists in this process (it opts vault notes in).
    static void setSafetyBoxOpen(bool open);
    /// Where the remote records go (kind "OfflineData"); by default the remote error log.
    using RecordSink =
        std::function<void(const QString& method, const QString& title, const QString& content)>;
    static void setRecordSink(RecordSink sink);
    static void sendRecord(const QString& method, const QString& title, const QString& content);

    /// One pass; completes when every waiting note was handed over and the closing record sent.
    static QCoro::Task<> uploadNewData(bool onlySafetyBox = false);
    /// Keeps an encryption change of a note (1 encrypt, 0 decrypt) that got no verdict, for the
    /// next pass to send again; the latest change of a note replaces an earlier one.
    static void holdEncryption(const QString& blockId, const QString& uniqueId, int mode);
    /// Forgets a held encryption change of the note: a later change of it was answered.
    static void dropEncryption(const QString& uniqueId);
    /// The encryption changes waiting for a pass, by unique id: {"block_unique_id", "encipher_block_status"}.
    [[nodiscard]] static QJsonObject heldEncryptions();
    /// Sends one note: `add` posts it as new, any other change as an edit.
    static QCoro::Task<> executeNewUpload(ContentBean note, BlockActiveType activeType,
                                          ResultCallback callback = {});
    /// Stores the upload state over the note's row (by id); false when the row was not written.
    static bool updateDbData(ContentBean& note, UploadStatusType status, const ResultCallback& callback = {});
    /// The outcome of a send: writes only the state columns (upload state, pending change, update
    /// time, attachments) and only while the row still has `sentUpdateTime`, so an edit made
    /// while the request was out is kept and sent by the next pass. After an accepted send the
    /// note carries the server's update time of it (`acceptedUpdateTime`), which later pushes
    /// are compared with. False when not written.
    static bool storeOutcome(const ContentBean& note, std::optional<qint64> sentUpdateTime);
    /// The attachment rows of `sent` once the server has them: removed rows go, added rows settle.
    static void settleAttachments(const QString& uniqueId, const MediaList& sent);

    [[nodiscard]] static QList<ContentBean> findNoteData(bool isSafetyBox = false);
    /// The note's row while it still waits for a send (new and never sent, or a pending edit the
    /// server has not refused); none once settled.
    [[nodiscard]] static std::optional<ContentBean> stillWaiting(const QString& uniqueId);
    [[nodiscard]] static QList<QJsonObject> getTagList(const QString& uniqueId);
    [[nodiscard]] static MediaList getImageLsit(const QString& uniqueId, const ContentBean& note);
    [[nodiscard]] static QList<QJsonObject> findQuoteData(const QString& uniqueId);

    /// Unique ids whose send is under way in this process.
    [[nodiscard]] static QSet<QString> inFlight();
    /// Marks a note as being sent by another road (the composer's own post), so that a re-send
    /// pass skips it and the catch-up waits for it. False when a send of it is already under way.
    [[nodiscard]] static bool claimSend(const QString& uniqueId);
    /// Ends a claim taken with `claimSend`.
    static void releaseSend(const QString& uniqueId);
    /// The sealer in use: by default the safety-box key held in memory and CryptoUtil.
    [[nodiscard]] static std::shared_ptr<OfflineVaultSealer> vaultSealer();

private:
    static QCoro::Task<> resendEncryptions();
    static std::shared_ptr<OfflinePoster> poster();
    static std::shared_ptr<OfflineMediaUploader> mediaUploader();
    static bool safetyBoxOpenNow();
    static std::shared_ptr<OfflineFollowUp> followUp();
    static void startFollowUp(const ContentBean& note);
    static void storeUploadedPaths(const QString& uniqueId, const MediaList& uploaded);
    static QCoro::Task<> executeAddWs(MediaList sent, ContentBean note, QByteArray payload,
                                      ResultCallback callback);
    static QCoro::Task<> executeUpdateWs(MediaList sent, ContentBean note, QByteArray payload,
                                         ResultCallback callback);
    static void markSuccess(ContentBean& note, const MediaList& sent, std::optional<qint64> sentUpdateTime,
                            std::optional<qint64> acceptedUpdateTime, const ResultCallback& callback);
    static void markFailed(ContentBean& note, std::optional<qint64> sentUpdateTime, int code,
                           const ResultCallback& callback);
};

/// Holds a note out of the offline re-send while one road sends it (a note stored as not
/// uploaded would otherwise be posted a second time by a catch-up); released at scope end.
class OfflineSendClaim final {
public:
    explicit OfflineSendClaim(QString uniqueId);
    ~OfflineSendClaim() { release(); }
    OfflineSendClaim(const OfflineSendClaim&) = delete;
    OfflineSendClaim& operator=(const OfflineSendClaim&) = delete;
    [[nodiscard]] bool held() const { return _held; }
    void release();

private:
    QString _uniqueId;
    bool _held = false;
};

}  // namespace vorlen::db
