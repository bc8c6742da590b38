#pragma once

#include <QMetaType>
#include <QObject>

#include <functional>

#include "models/content_bean.h"
#include "models/sync_insert_block.h"
#include "sync/web_socket_data.h"

namespace vorlen {

class NoteSyncServices;

/// Local list notifications published as the data of a `note` change.
enum class ListenData { upPageList };

/// The data of a published `note` change: the note as stored.
struct SyncNote {
    ContentBean note;
};

/// The note, user and server-task pushes: each writes the change into the note store and
/// publishes the note on the data stream. A note push never replaces a pending local edit nor
/// a stored note whose update time is later than the push's. Note text never reaches the log:
/// ids, kinds and counts only.
class NotePushHandler final : public SyncEventHandler {
public:
    static constexpr qint64 kImportReloadMs = 100;

    NotePushHandler(WebSocketData& data, NoteSyncServices& services);
    ~NotePushHandler() override;

    QCoro::Task<> handle(SyncEventType event, QJsonValue payload, qint64 pushTime,
                         QString requestId) override;
    static void install(WebSocketData& data, const std::shared_ptr<NotePushHandler>& handler);
    /// Called (inside the push's transaction) with the unique id of a note whose push could not
    /// be stored: over a pending local edit (if that edit was in flight, its answer marks the
    /// row sent while the server may hold the pushed, later write), or a change of a note not in
    /// the store yet (a pull in flight may bring an older copy of it); or after the push's
    /// transaction was rolled back (a full disk). The listener catches up.
    void setPendingKeptListener(std::function<void(const QString& uniqueId)> listener) {
        _pendingKept = std::move(listener);
    }

private:
    QCoro::Task<> dispatchNote(SyncEventType event, const QJsonObject& payload, qint64 pushTime);
    void insertBlock(const QJsonObject& payload, qint64 pushTime);
    void updateBlock(const QJsonObject& payload, qint64 pushTime);
    void updateContent(const QJsonObject& payload, qint64 pushTime);
    void updateStatus(const QJsonObject& payload, qint64 pushTime);
    QCoro::Task<> updateAttach(const QJsonObject& payload);
    void updateUserInfo(const QJsonObject& payload);
    void stopParse(const QJsonObject& payload);
    void userPortrait(const QJsonObject& payload);
    void batchArchive(const QJsonObject& payload, qint64 pushTime);
    void batchDelete(const QJsonObject& payload);
    void importCompleted();
    void fileSummary(const QJsonObject& payload);
    void publishNote(const ContentBean& note, const std::optional<QJsonObject>& payload);
    void keepPendingEdit(const QString& event, const QString& uid);
    void missingNote(const QString& event, const QString& uid);
    void notStored(const QString& event, const QString& uid);
    /// Whether the push is kept off the stored note: a pending local edit, or a later write of
    /// the server already stored.
    bool keepStored(const QString& event, const QString& uid, const std::optional<ContentBean>& stored,
                    qint64 pushedTime);

    WebSocketData& _data;
    NoteSyncServices& _services;
    QObject _context;
    std::function<void(const QString&)> _pendingKept;
};

}  // namespace vorlen

Q_DECLARE_METATYPE(vorlen::SyncNote)
Q_DECLARE_METATYPE(vorlen::ListenData)
