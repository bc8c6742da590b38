#pragma once

#include <functional>

#include "account/session_teardown.h"
#include "shell/safety_box_locker.h"

namespace vorlen {

/// What a sign-out stops or forgets in the other subsystems of this window: the mind-map export
/// ends silently; the safety box locks through the window's one locker (a no-op until the safety
/// box exists).
class AppSessionTeardown final : public SessionTeardown {
public:
    /// The locker shared with the main window's life; nullptr goes back to the no-op one.
    void setLocker(SafetyBoxLocker* locker) { _locker = locker ? locker : &_none; }
    [[nodiscard]] SafetyBoxLocker& locker() const { return *_locker; }
    void lockSafetyBox() override { _locker->tryLock(); }
    void cancelMindMapExports() override;
    void clearStorageCredentials() override;
    void forgetUserConfig() override;
    /// The shelf's last list: the next user never sees the last one's books.
    void forgetBookCovers() override;
    void resetQuestionnaireShown() override;
    void closeSockets() override;
    void closeLongNoteWindow() override {
        if (_closeLongNote) {
            _closeLongNote();
        }
    }
    /// What closes the long-note window (the program's long-note wiring sets it).
    void setLongNoteCloser(std::function<void()> closer) { _closeLongNote = std::move(closer); }

private:
    NoSafetyBoxLocker _none;
    SafetyBoxLocker* _locker = &_none;
    std::function<void()> _closeLongNote;
};

}  // namespace vorlen
