#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace vorlen::webview {

/// The events the application sends to its open web pages, and the last assistant position
/// ("right" or "bottom") they were told. One per window; each page's controller registers its
/// listeners under its own id.
class WebViewEventCenter final : public QObject {
    Q_OBJECT

public:
    using Listener = std::function<void(const QJsonObject& data)>;

    explicit WebViewEventCenter(QObject* parent = nullptr);

    [[nodiscard]] QString lastPosition() const { return _lastPosition; }
    void setLastPosition(const QString& position) { _lastPosition = position; }

    void addEventListener(const QString& event, Listener listener, const QString& identifier);
    /// Removes the entries of `identifier` under `event`; the others keep their order.
    void removeEventListener(const QString& event, const QString& identifier);
    void removeControllerListeners(const QString& identifier);
    /// Calls the event's listeners in registration order with `data`. Listeners added or removed
    /// meanwhile do not change this dispatch; one that throws is logged and the others still run.
    void dispatchEvent(const QString& event, const QJsonObject& data);
    [[nodiscard]] int listenerCount(const QString& event) const;

Q_SIGNALS:
    void dispatched(const QString& event, const QJsonObject& data);

private:
    struct Entry {
        Listener listener;
        QString identifier;
    };

    QString _lastPosition = QStringLiteral("right");
    std::map<QString, std::vector<Entry>> _listeners;
};

}  // namespace vorlen::webview
