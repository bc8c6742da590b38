#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vorlen::webview {

/// The events the application sends to its web pages, and the last assistant position ("right"
/// or "bottom") they were told. One per window; web pages register as listeners.
class WebViewEventCenter final : public QObject {
    Q_OBJECT

public:
    using Listener = std::function<void(const QString& event, const QJsonObject& payload)>;

    explicit WebViewEventCenter(QObject* parent = nullptr);

    [[nodiscard]] QString lastPosition() const { return _lastPosition; }
    void setLastPosition(const QString& position) { _lastPosition = position; }
    /// Hands the event to every listener; without one it is only logged.
    void dispatchEvent(const QString& event, const QJsonObject& payload);
    void addListener(Listener listener) { _listeners.push_back(std::move(listener)); }

Q_SIGNALS:
    void dispatched(const QString& event, const QJsonObject& payload);

private:
    QString _lastPosition = QStringLiteral("right");
    std::vector<Listener> _listeners;
};

}  // namespace vorlen::webview
