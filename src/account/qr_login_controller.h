#pragma once

#include "account/qr_login_answers.h"
#include "foundation/clock.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

class DioManager;

/// The state of a QR sign-in panel (app QR or WeChat QR): fetches the code, polls the server
/// one request at a time, 1 s after each answer, until the scan is confirmed, the code
/// expires or the panel goes away. A generation counter turns every callback of an abandoned
/// cycle into a no-op.
class QrLoginController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString qrImageText READ qrImageText NOTIFY qrImageTextChanged)
    Q_PROPERTY(bool isExpired READ isExpired NOTIFY isExpiredChanged)

public:
    enum class Kind { app, wechat };
    static constexpr qint64 kPollDelayMs = 1000;
    static constexpr int kDefaultExpireSeconds = 60;
    static constexpr int kCodeExpired = 400000;
    static constexpr int kCodeStop = 100000;

    /// `client` null means the window's shared API client.
    explicit QrLoginController(Kind kind, DioManager* client = nullptr, QObject* parent = nullptr);
    ~QrLoginController() override;

    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] QString qrImageText() const { return _qrImageText; }
    [[nodiscard]] bool isExpired() const { return _isExpired; }
    [[nodiscard]] int expireSeconds() const { return _expireSeconds; }
    [[nodiscard]] std::optional<QString> uniqueId() const { return _uniqueId; }
    [[nodiscard]] int pollGeneration() const { return _pollGeneration; }
    [[nodiscard]] bool isPolling() const { return _pollOutstanding; }
    [[nodiscard]] bool isDisposed() const { return _disposed; }

    /// The panel is shown: fetches the first code (the app QR tries up to three times).
    QCoro::Task<> start();
    /// The expiry mask was clicked: `refreshQrCode` through the 1 s click guard.
    void maskClicked();
    QCoro::Task<> refreshQrCode();
    void pollingLoginStatus();
    void cancelTimer();
    /// The panel is gone: nothing it started acts any more.
    void dispose();

    /// The base64 part of an image text (after the last comma).
    [[nodiscard]] static QByteArray imageBytes(const QString& imageText);

Q_SIGNALS:
    void qrImageTextChanged();
    void isExpiredChanged();
    /// A scan was confirmed (code 200 and the user with its token).
    void signedIn(int code, const vorlen::UserInfo& user);
    /// WeChat: the identity has no phone yet (code 100000 and the answer's data).
    void bindingRequested(int code, const QJsonObject& data);

private:
    struct Code {
        std::optional<QString> image;
        std::optional<qint64> expire;
        std::optional<QString> id;
    };
    QCoro::Task<std::optional<Code>> fetchCode();
    QCoro::Task<> pollOnce(int generation);
    void schedulePoll(int generation);
    void handle(int generation, const QrPollResult& result);
    void applyCode(const Code& code);
    [[nodiscard]] bool isCurrent(int generation) const { return !_disposed && generation == _pollGeneration; }
    void setExpired(bool expired);
    [[nodiscard]] DioManager& client() const;

    Kind _kind;
    DioManager* _client = nullptr;
    QString _qrImageText;
    int _pollGeneration = 0;
    std::optional<Clock::TimerId> _expireTimer;
    std::optional<Clock::TimerId> _pollTimer;
    int _expireSeconds = kDefaultExpireSeconds;
    bool _isExpired = false;
    std::optional<QString> _uniqueId;
    bool _pollOutstanding = false;
    bool _disposed = false;
};

}  // namespace vorlen
