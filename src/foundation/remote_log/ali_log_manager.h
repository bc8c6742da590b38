#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <source_location>

#include "foundation/remote_log/remote_error_model.h"

class QNetworkAccessManager;

namespace vorlen {

/// Sends remote error and information records to the hosted log service's web-tracking GET,
/// fire-and-forget: a record that cannot be sent is lost after a local warning line.
class AliLogManager final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxContent = 10000;

    static AliLogManager& instance();
    explicit AliLogManager(QObject* parent = nullptr);
    ~AliLogManager() override;

    /// Scheme and host of the log project ("https://<project host>"); configuration. At start it
    /// is "https://" + $VORLEN_LOG_HOST; empty means records are dropped with a warning line.
    static void setTrackingBase(const QString& base);
    [[nodiscard]] static QString trackingBase();

    /// Completes when the request has ended, successfully or not; never fails.
    QCoro::Task<> send(RemoteErrorModel record, LogSubject subject = LogSubject::log);
    /// The record's query as it is sent (content cut, common entries appended).
    [[nodiscard]] static QByteArray queryOf(const RemoteErrorModel& record, LogSubject subject);

    void i(const QString& message, std::source_location where = std::source_location::current());
    void w(const QString& message, std::source_location where = std::source_location::current());
    void e(const QString& message, const QString& tag, const std::optional<QString>& error = std::nullopt,
           LogSubject subject = LogSubject::log,
           std::source_location where = std::source_location::current());
    /// An uncaught error of the UI layer.
    void uiFrameworkError(const QString& exception, const std::optional<QString>& stack);

    /// "Class.method" of a compiler's function signature; "unknown_method" when there is none.
    [[nodiscard]] static QString methodNameOf(const char* signature);

    /// GET of a tracking URL on `nam`; logs the outcome. Shared with the usage events.
    static QCoro::Task<> track(QNetworkAccessManager& nam, QString url, QByteArray query);

private:
    std::unique_ptr<QNetworkAccessManager> _nam;
};

}  // namespace vorlen
