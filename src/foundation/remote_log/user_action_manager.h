#pragma once

#include <QObject>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/tracking_query.h"

class QNetworkAccessManager;

namespace vorlen {

class DioManager;

/// Usage records for the log store "vl-statistics-log", fire-and-forget.
class UserActionManager final : public QObject {
    Q_OBJECT

public:
    static UserActionManager& instance();
    explicit UserActionManager(QObject* parent = nullptr);
    ~UserActionManager() override;

    /// The laid-out size of the main window's content; nothing while it is not laid out.
    using SizeReader = std::function<std::optional<QSizeF>()>;
    static void setWindowSizeReader(SizeReader reader);

    /// Completes the record with the common entries and sends it; never fails.
    QCoro::Task<> send(TrackingRecord record);
    QCoro::Task<> sendAction(QString eventId);
    QCoro::Task<> sendOldAction(PointActionType type, std::optional<qint64> visitTime = std::nullopt);
    /// The record as it is sent.
    [[nodiscard]] TrackingRecord complete(TrackingRecord record);

    [[nodiscard]] const QString& sessionId() const { return _sessionId; }

private:
    std::unique_ptr<QNetworkAccessManager> _nam;
    QString _sessionId;
    std::optional<QSizeF> _size;
};

/// Visit points on the API ("/v1/system/visitor/<old id>") and the openApp on coming back.
class SendPointManager final {
public:
    enum class Lifecycle { resumed, inactive, paused, detached, hidden };

    static SendPointManager& instance();
    static void sendPointActionType(PointActionType type, DioManager* client = nullptr);
    void didChangeAppLifecycleState(Lifecycle state);

private:
    bool _wasInactive = false;
};

/// Both channels of a point event.
void sendPoint(PointActionType type, std::optional<qint64> useTime = std::nullopt);
void sendUserAction(UserActionType type);

/// How long the main window was in use, reported as the event useTime.
class UseTime final {
public:
    static void setGetFocusTime();
    static void reportUseTime();
    [[nodiscard]] static qint64 focusStart();
};

}  // namespace vorlen
