#pragma once

#include <QObject>
#include <QPointer>

namespace vorlen {

class RealtimeVoiceInputController;

/// The window's dictation slot: at most one controller holds it.
class RealtimeVoiceInputManager final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Takes the slot when it is free or already this controller's.
    bool acquire(RealtimeVoiceInputController* controller);
    /// Frees the slot only if `controller` holds it.
    void release(RealtimeVoiceInputController* controller);
    [[nodiscard]] RealtimeVoiceInputController* holder() const;
    /// The holder exists and its stop is still running.
    [[nodiscard]] bool isStoppingInBackground() const;

Q_SIGNALS:
    void holderChanged();

private:
    QPointer<RealtimeVoiceInputController> _holder;
};

}  // namespace vorlen
