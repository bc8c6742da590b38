#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "models/content_bean.h"
#include "voice/recording_host.h"

namespace vorlen {

class Clock;
class RecordingNoteSaver;
class SoundRecordController;

/// Where the recording is shown: the page (a counted dialog over the main window) and the pill
/// over the window's content. Implemented by the views; a fake in tests of the manager.
class RecordingViews {
public:
    virtual ~RecordingViews() = default;
    /// Shows the recording page for `controller`; completes once the page has closed.
    virtual QCoro::Task<> showPage(SoundRecordController& controller) = 0;
    virtual void closePage() = 0;
    virtual void showFloating(SoundRecordController& controller) = 0;
    virtual void hideFloating() = 0;
};

struct GlobalAiVoiceDeps {
    Clock* clock = nullptr;
    RecordingNoteSaver* saver = nullptr;
    /// A new recording controller over the given host (the manager).
    std::function<std::unique_ptr<SoundRecordController>(RecordingHost* host)> createController;
    /// True while a dictation holds the main window's slot.
    std::function<bool()> dictationActive;
    /// Empties the current recording's key points (none without it).
    std::function<void()> clearKeyPoints;
    /// Opens a saved recording's note in detail.
    std::function<void(const ContentBean& note)> openDetail;
};

/// Decides between the recording page, the floating pill and the tear-down of the one recording
/// of the main window, and publishes whether a recording is active. It owns the recording's
/// controller and saves the finished recording through the saver.
class GlobalAiVoiceManager final : public QObject, public RecordingHost {
    Q_OBJECT
    Q_PROPERTY(bool recordingActive READ recordingActive NOTIFY recordingActiveChanged)

public:
    static constexpr qint64 kTearDownMs = 200;

    explicit GlobalAiVoiceManager(GlobalAiVoiceDeps deps, QObject* parent = nullptr);
    ~GlobalAiVoiceManager() override;

    void setViews(RecordingViews* views) { _views = views; }

    /// Opens the recording page (a new recording, or the running one again); completes once the
    /// page has closed and the pill or the tear-down has followed.
    QCoro::Task<> showVoiceTransitionDialog(std::function<void(const ContentBean&)> saveNoteCall = {});
    /// The running recording's controller, creating and starting one when there is none.
    SoundRecordController* showOrCreateRecord(std::function<void(const ContentBean&)> saveNoteCall);
    void showFloatingWindow();
    void hideFloatingWindow();
    void destroy();
    /// The pill's tap: the page of the same recording again.
    QCoro::Task<> onFloatingWindowTapped();
    /// The panel's finish: saves the recording, closes the page and opens the note in detail.
    QCoro::Task<std::optional<ContentBean>> finishFromPanel();

    [[nodiscard]] bool recordingActive() const { return _recordingActive; }
    [[nodiscard]] bool pageShown() const { return _pageShown; }
    [[nodiscard]] bool floatingVisible() const { return _floatingVisible; }
    [[nodiscard]] bool tornDown() const { return _tornDown; }
    [[nodiscard]] SoundRecordController* controller() const { return _controller.get(); }

    // RecordingHost
    QCoro::Task<std::optional<ContentBean>> finish(FinishedRecording recording) override;
    void destroyRecording() override { destroy(); }
    void closeRecordingPage() override;

Q_SIGNALS:
    void recordingActiveChanged(bool active);
    /// The controller came or went.
    void controllerChanged();

private:
    void setRecordingActive(bool on);

    GlobalAiVoiceDeps _deps;
    RecordingViews* _views = nullptr;
    std::unique_ptr<SoundRecordController> _controller;
    std::function<void(const ContentBean&)> _saveNoteCall;
    bool _recordingActive = false;
    bool _pageShown = false;
    bool _floatingVisible = false;
    bool _tornDown = false;
    quint64 _generation = 0;
};

}  // namespace vorlen
