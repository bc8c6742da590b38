#pragma once

#include <QJsonObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "sync/socket_models.h"

namespace vorlen {

class SocketManagerUtil;

/// What a folder send gives back: the answer, the payload sent (or, for an accepted create,
/// the folder the server made) and, for a batch move, whether it was accepted.
struct FolderSendResult {
    QJsonObject data;
    SendResponseModel response;
    bool success = false;
};

/// Sends this device's folder changes on the sync socket. Nothing is queued: offline the
/// answer is -1 at once and the caller refuses the change.
class FolderSendSync final {
public:
    static FolderSendSync& instance();
    explicit FolderSendSync(SocketManagerUtil& socket) : _socket(socket) {}

    /// The longest folder name the folder file accepts.
    static constexpr int kMaxNameLength = 128;
    static constexpr int kMaxUniqueIdLength = 32;

    /// Refused locally (code 400 with a message) when the name or unique id could not be stored.
    QCoro::Task<FolderSendResult> createFolderSend(qint64 level, const QString& name, qint64 pid,
                                                   const QString& uniqueId);
    QCoro::Task<FolderSendResult> renameFolderSend(const QString& name, const QString& uniqueId);
    QCoro::Task<FolderSendResult> deleteFolderSend(qint64 id);
    QCoro::Task<FolderSendResult> moveFolderSend(qint64 id, qint64 toId);
    QCoro::Task<FolderSendResult> dragMoveFolderSend(qint64 id, qint64 location,
                                                     std::optional<qint64> toFolderId, qint64 toId);
    QCoro::Task<FolderSendResult> batchMoveFolderNotesSend(qint64 action, qint64 id,
                                                           const QStringList& uniqueIds);
    /// Nothing is queued offline; only logs the reachability.
    static void syncOfflineFolders(bool reachable);

    /// A new folder's unique id: a ULID followed by the namespace, or 32 hex characters when
    /// that would be longer than the folder file takes.
    [[nodiscard]] static QString newFolderUniqueId(const QString& nameSpace);

private:
    static std::optional<FolderSendResult> refusal(const QString& event, const QJsonObject& payload,
                                                   const QString& name,
                                                   const std::optional<QString>& uniqueId);
    QCoro::Task<FolderSendResult> send(const QString& event, const QJsonObject& payload,
                                       const QString& doneText);

    SocketManagerUtil& _socket;
};

}  // namespace vorlen
