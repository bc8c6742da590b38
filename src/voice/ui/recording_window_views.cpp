/*
 * Opens and closes the recording's summary dialog and the floating pill over the main window.
 * showPage() is a coroutine that opens the dialog, waits for its finished signal and then deletes
 * it, so closePage() only has to reject it. Both widgets get parents that come from Deps, hence
 * the QPointers, which turn null when a parent deletes them.
 */
#include "voice/ui/recording_window_views.h"

#include <QWidget>

#include <memory>

#include <qcoro/qcorosignal.h>

#include "foundation/dialog_counter.h"
#include "voice/ui/ai_voice_suspend_widget.h"
#include "voice/ui/recording_summary_page.h"

namespace vorlen::voice::ui {

RecordingWindowViews::RecordingWindowViews(Deps deps) : _deps(std::move(deps)) {}

RecordingSummaryPage* RecordingWindowViews::page() const {
    return _page.data();
}

AiVoiceSuspendWidget* RecordingWindowViews::pill() const {
    return _pill.data();
}

RecordingWindowViews::~RecordingWindowViews() {
    delete _pill.data();
    // Closing (not only deleting) the page ends its wait, which uncounts it.
    if (_page) {
        _page->reject();
    }
    delete _page.data();
}

QCoro::Task<> RecordingWindowViews::showPage(SoundRecordController& controller) {
    QWidget* window = _deps.window ? _deps.window() : nullptr;
    if (!window || !_deps.manager) {
        co_return;
    }
    QPointer<RecordingSummaryPage> page = new RecordingSummaryPage(
        *_deps.manager, controller, _deps.keyPoints, _deps.logic, window, _deps.hotWordTab);
    _page = page;
    // Counted while open: closing it, or deleting it with the window, uncounts it.
    auto counted = std::make_shared<DialogCountGuard>(_deps.dialogs);
    counted->shown(page.data());
    QObject::connect(page.data(), &QDialog::finished, page.data(), [counted] { counted->release(); });
    // A page that closes and is then deleted emits both signals, so release() is called twice on
    // this one shared guard.
    QObject::connect(page.data(), &QObject::destroyed, [counted] { counted->release(); });
    page->open();
    auto closed = qCoro(page.data(), &QDialog::finished);
    co_await closed;
    if (page) {
        page->deleteLater();
    }
}

void RecordingWindowViews::closePage() {
    if (_page && _page->isVisible()) {
        _page->reject();
    }
}

void RecordingWindowViews::showFloating(SoundRecordController& controller) {
    QWidget* content = _deps.content ? _deps.content() : nullptr;
    if (!content || !_deps.manager) {
        return;
    }
    // Drops an earlier pill first, so at most one is held; with no content the method has already
    // returned and left it in place.
    hideFloating();
    QPointer<GlobalAiVoiceManager> manager(_deps.manager);
    _pill = new AiVoiceSuspendWidget(
        controller, _deps.store,
        [manager] {
            if (manager) {
                (void)manager->onFloatingWindowTapped();
            }
        },
        content);
}

void RecordingWindowViews::hideFloating() {
    if (_pill) {
        _pill->hide();
        // Deleted from the event loop, so a tap on the pill may itself lead here.
        _pill->deleteLater();
        _pill = nullptr;
    }
}

}  // namespace vorlen::voice::ui
