#pragma once

#include <functional>
#include <memory>

#include "notes/composer/dictation_binding.h"
#include "platform/audio_input.h"

namespace vorlen {

class AppServices;
class AppShell;
class MultiWindowManager;
class MultiWindowRealtimeVoiceInputBroker;
class RealtimeVoiceInputManager;
class RealtimeVoiceInputSession;
class WindowHub;

using RealtimeVoiceSessionFactory = std::function<std::unique_ptr<RealtimeVoiceInputSession>()>;

/// The sessions that dictate in the main window: its speech socket, its API client and clock,
/// `microphone` for the sound; refused while `recordingActive` says a recording holds the window.
RealtimeVoiceSessionFactory mainWindowVoiceSessions(AppServices& services, AudioInputFactory microphone,
                                                    std::function<bool()> recordingActive);

/// The main window's editors' dictation: through `manager`'s slot over `sessions`; a dictation
/// that ends by itself brings the window forward with `showWindow` before its message.
notes::DictationFactory mainWindowDictation(RealtimeVoiceInputManager* manager,
                                            RealtimeVoiceSessionFactory sessions,
                                            std::function<void()> showWindow);

/// The main window's dictation: its slot, and the broker that dictates for sub-windows. The
/// window dispatcher offers it every call; a closed sub-window's dictation ends with it.
class VoiceInputWiring final {
public:
    /// `microphone`: the capture device of a dictation (the system's in the program).
    VoiceInputWiring(AppShell& shell, WindowHub& hub, MultiWindowManager& windows,
                     AudioInputFactory microphone);
    ~VoiceInputWiring();

    [[nodiscard]] RealtimeVoiceInputManager& manager() const { return *_manager; }
    /// Whether a recording holds the main window (dictation refuses to start then).
    void setRecordingActive(std::function<bool()> active) { *_recordingActive = std::move(active); }
    [[nodiscard]] MultiWindowRealtimeVoiceInputBroker& broker() const { return *_broker; }
    /// The main window's own dictating fields take their sessions here.
    [[nodiscard]] const RealtimeVoiceSessionFactory& sessions() const { return _sessions; }
    /// The bindings of the main window's editors (the composer, the inline edit panel, the
    /// append dialog).
    [[nodiscard]] notes::DictationFactory dictation() const;

    class Adapter;

private:
    AppShell& _shell;
    MultiWindowManager& _windows;
    std::shared_ptr<std::function<bool()>> _recordingActive = std::make_shared<std::function<bool()>>();
    std::unique_ptr<RealtimeVoiceInputManager> _manager;
    RealtimeVoiceSessionFactory _sessions;
    std::unique_ptr<MultiWindowRealtimeVoiceInputBroker> _broker;
    std::unique_ptr<Adapter> _adapter;
};

}  // namespace vorlen
