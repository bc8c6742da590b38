/*
 * Routes each record the registry emits to the listeners of its audio id. subscribe() files the
 * listener by id and token, with a second table from token to id, and returns a Subscription that
 * takes both entries out again when it is reset or destroyed.
 */
#include "voice/audio_state_dispatch.h"

namespace vorlen {

AudioStateDispatch::AudioStateDispatch(AudioPlayManager& registry, QObject* parent)
    : QObject(parent), _registry(registry) {
    connect(&registry, &AudioPlayManager::stateStream, this, &AudioStateDispatch::dispatch);
}

AudioStateDispatch::Subscription& AudioStateDispatch::Subscription::operator=(Subscription&& o) noexcept {
    if (this != &o) {
        // The own listening ends before the other's is taken over; zeroing the source's token
        // keeps its destructor from ending what was moved.
        reset();
        _dispatch = o._dispatch;
        _token = o._token;
        o._token = 0;
    }
    return *this;
}

void AudioStateDispatch::Subscription::reset() {
    if (_token != 0 && _dispatch) {
        _dispatch->unsubscribe(_token);
    }
    _token = 0;
}

AudioStateDispatch::Subscription AudioStateDispatch::subscribe(const QString& audioId, Listener listener) {
    if (audioId.isEmpty() || !listener) {
        return {};
    }
    // Tokens start at 1, since 0 marks an inactive Subscription.
    const quint64 token = ++_next;
    _byId[audioId].insert(token, std::move(listener));
    _ids.insert(token, audioId);
    return Subscription(this, token);
}

void AudioStateDispatch::unsubscribe(quint64 token) {
    const auto it = _ids.find(token);
    if (it == _ids.end()) {
        return;
    }
    auto listeners = _byId.find(*it);
    if (listeners != _byId.end()) {
        listeners->remove(token);
        if (listeners->isEmpty()) {
            _byId.erase(listeners);
        }
    }
    _ids.erase(it);
}

void AudioStateDispatch::dispatch(const AudioPlayInfo& info) {
    const auto it = _byId.constFind(info.audioId);
    if (it == _byId.constEnd()) {
        return;
    }
    // A listener may unsubscribe others (its body goes) while the record is handed out.
    const QList<quint64> tokens = it->keys();
    // Both tables are looked up anew for each token because a call may have changed them. A
    // listener added meanwhile is not in the list and waits for the next record.
    for (const quint64 token : tokens) {
        const auto now = _byId.constFind(info.audioId);
        if (now == _byId.constEnd()) {
            return;
        }
        const auto l = now->constFind(token);
        if (l != now->constEnd()) {
            // The copy keeps the function alive when a listener unsubscribes itself during its own
            // call.
            const Listener call = *l;
            call(info);
        }
    }
}

}  // namespace vorlen
