#pragma once

#include <functional>
#include <memory>

#include "models/content_bean.h"
#include "platform/audio_input.h"

namespace vorlen {

class AppShell;
class AppendInfoWidgetHelper;
class GlobalAiVoiceManager;
class RecordingSummaryLogic;
class RealtimeVoiceInputManager;
class RecordingNoteSaver;
struct NotesPageExtras;
namespace voice::ui {
class RecordingWindowViews;
}  // namespace voice::ui

/// The main window's recording: the floating-window manager with its controller, the save flow
/// and the page and pill over the home window. The composer's "录音总结" opens it.
class RecordingWiring final {
public:
    /// `dictation`: the main window's dictation slot (a recording refuses to open while it is
    /// held); `microphone`: the capture device (the system's in the program).
    RecordingWiring(AppShell& shell, RealtimeVoiceInputManager* dictation, AudioInputFactory microphone);
    ~RecordingWiring();

    /// Gives the notes page the composer's recording button.
    void install(NotesPageExtras& extras);
    /// The composer's microphone: the usage point, the microphone checks, then the page; the
    /// saved note goes to `saveNoteCall` too (the composer's host).
    void onMicrophoneTap(std::function<void(const ContentBean&)> saveNoteCall = {});

    [[nodiscard]] GlobalAiVoiceManager& manager() const { return *_manager; }
    /// A recording exists (shown in the page or the pill).
    [[nodiscard]] bool recordingActive() const;
    [[nodiscard]] AppendInfoWidgetHelper& keyPoints() const { return *_keyPoints; }
    [[nodiscard]] RecordingNoteSaver& saver() const { return *_saver; }
    [[nodiscard]] voice::ui::RecordingWindowViews& views() const { return *_views; }
    /// Opens a saved recording in place of the notes page's detail dialog.
    void setOpenDetail(std::function<void(const ContentBean&)> open) { _openDetail = std::move(open); }

private:
    AppShell& _shell;
    AudioInputFactory _microphone;
    std::function<void(const ContentBean&)> _openDetail;
    std::unique_ptr<AppendInfoWidgetHelper> _keyPoints;
    std::unique_ptr<RecordingSummaryLogic> _logic;
    std::unique_ptr<RecordingNoteSaver> _saver;
    std::unique_ptr<GlobalAiVoiceManager> _manager;
    std::unique_ptr<voice::ui::RecordingWindowViews> _views;
};

}  // namespace vorlen
