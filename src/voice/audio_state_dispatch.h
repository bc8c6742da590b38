#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "voice/audio_play_manager.h"

namespace vorlen {

/// Hands each record the playback registry stores to the listeners of its audio id only, so a
/// playback tick costs the same however many voice bodies a list holds.
class AudioStateDispatch final : public QObject {
    Q_OBJECT

public:
    using Listener = std::function<void(const AudioPlayInfo&)>;

    explicit AudioStateDispatch(AudioPlayManager& registry, QObject* parent = nullptr);

    /// Ends its listening when it goes (or when the dispatch goes first).
    class Subscription final {
    public:
        Subscription() = default;
        Subscription(AudioStateDispatch* dispatch, quint64 token) : _dispatch(dispatch), _token(token) {}
        Subscription(Subscription&& o) noexcept : _dispatch(o._dispatch), _token(o._token) { o._token = 0; }
        Subscription& operator=(Subscription&& o) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }
        void reset();
        [[nodiscard]] bool active() const { return _token != 0 && _dispatch; }

    private:
        QPointer<AudioStateDispatch> _dispatch;
        quint64 _token = 0;
    };

    /// Calls `listener` with every record stored for `audioId`; an empty id listens to nothing.
    [[nodiscard]] Subscription subscribe(const QString& audioId, Listener listener);
    [[nodiscard]] AudioPlayManager& registry() const { return _registry; }
    /// Listeners of all ids.
    [[nodiscard]] int listeners() const { return int(_ids.size()); }

private:
    void dispatch(const AudioPlayInfo& info);
    void unsubscribe(quint64 token);

    AudioPlayManager& _registry;
    QHash<QString, QHash<quint64, Listener>> _byId;
    QHash<quint64, QString> _ids;
    quint64 _next = 0;
};

}  // namespace vorlen
