#pragma once

#include <functional>

#include <QJsonObject>

#include "sync/handlers/note_sync_services.h"

namespace vorlen {

/// The note pushes' services in the running program: object-storage URLs signed by the storage
/// credentials, the signed-in user's record, and the note's local video thumbnail. Later
/// subsystems (safety box, link parsing, the notes page) reach theirs through the setters.
class SessionNoteSyncServices final : public NoteSyncServices {
public:
    QCoro::Task<std::optional<QString>> signedUrl(const QString& path) override;
    bool updateUserInfo(const std::optional<QString>& avatar, const std::optional<QString>& name) override;
    QString getVideoThumbnail(const QString& uniqueId) override;
    void batchSelectUpdate(const QStringList& uniqueIds, bool archived) override;
    /// The notes page's handling of pushed batch changes (none: only the store changes).
    void setBatchSelectUpdate(std::function<void(const QStringList&, bool)> handler) {
        _batchSelectUpdate = std::move(handler);
    }

    /// A pushed "video_parse_info" goes to the file transcription tracker.
    void syncVideoParseInfo(const QJsonObject& payload) override {
        if (_videoParseInfo) {
            _videoParseInfo(payload);
        }
    }
    void setVideoParseInfo(std::function<void(const QJsonObject&)> handler) {
        _videoParseInfo = std::move(handler);
    }

    /// A pushed "sync_parse" goes to link collection (none: the push is dropped).
    using SyncParseHandler = std::function<QCoro::Task<std::optional<ContentBean>>(QJsonObject, qint64)>;
    QCoro::Task<std::optional<ContentBean>> syncParse(const QJsonObject& payload, qint64 pushTime) override;
    void setSyncParse(SyncParseHandler handler) { _syncParse = std::move(handler); }

    /// A pushed vault move goes to the open safety box (none: it is dropped).
    bool safetyBoxSyncEvent(const QJsonObject& payload) override {
        return _safetyBoxSyncEvent && _safetyBoxSyncEvent(payload);
    }
    void setSafetyBoxSyncEvent(std::function<bool(const QJsonObject&)> handler) {
        _safetyBoxSyncEvent = std::move(handler);
    }

    /// A finished import reloads the open notes page (none, or no page open: false).
    bool reloadAppData() override { return _reloadAppData && _reloadAppData(); }
    void setReloadAppData(std::function<bool()> reload) { _reloadAppData = std::move(reload); }

private:
    std::function<bool()> _reloadAppData;
    std::function<bool(const QJsonObject&)> _safetyBoxSyncEvent;
    SyncParseHandler _syncParse;
    std::function<void(const QStringList&, bool)> _batchSelectUpdate;
    std::function<void(const QJsonObject&)> _videoParseInfo;
};

}  // namespace vorlen
