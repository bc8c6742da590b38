#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "models/content_bean.h"

namespace vorlen {

/// The services of later subsystems that the note pushes reach: object storage, the account,
/// the safety box, link and AI parsing and the notes page. Each default does nothing (or
/// reports "not available"), so a push is applied to the store even before they exist.
class NoteSyncServices {
public:
    virtual ~NoteSyncServices() = default;
    /// The signed URL of an object-storage path; none without credentials.
    virtual QCoro::Task<std::optional<QString>> signedUrl(const QString& path) {
        Q_UNUSED(path);
        co_return std::nullopt;
    }
    /// Updates the signed-in user's avatar and name and saves the record; false when nobody is
    /// signed in.
    virtual bool updateUserInfo(const std::optional<QString>& avatar, const std::optional<QString>& name) {
        Q_UNUSED(avatar);
        Q_UNUSED(name);
        return false;
    }
    /// Hands a safety-box push to the open safety-box page; false when it is not open.
    virtual bool safetyBoxSyncEvent(const QJsonObject& payload) {
        Q_UNUSED(payload);
        return false;
    }
    /// Applies a link-parse result and gives the note it wrote.
    virtual QCoro::Task<std::optional<ContentBean>> syncParse(const QJsonObject& payload, qint64 pushTime) {
        Q_UNUSED(payload);
        Q_UNUSED(pushTime);
        co_return std::nullopt;
    }
    /// Hands AI-parse progress of a file note to the parse tracker.
    virtual void syncVideoParseInfo(const QJsonObject& payload) { Q_UNUSED(payload); }
    /// Brings the shown note list in line with a batch archive change (`archived` or not).
    virtual void batchSelectUpdate(const QStringList& uniqueIds, bool archived) {
        Q_UNUSED(uniqueIds);
        Q_UNUSED(archived);
    }
    /// Full reload of the notes page; false when the page is not open.
    virtual bool reloadAppData() { return false; }
    /// The note's local video thumbnail path, empty when none.
    virtual QString getVideoThumbnail(const QString& uniqueId) {
        Q_UNUSED(uniqueId);
        return {};
    }
};

}  // namespace vorlen
