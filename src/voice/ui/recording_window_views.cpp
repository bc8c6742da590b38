#include "voice/ui/recording_window_views.h"

#include <QWidget>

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
    delete _page.data();
}

QCoro::Task<> RecordingWindowViews::showPage(SoundRecordController& controller) {
    QWidget* window = _deps.window ? _deps.window() : nullptr;
    if (!window || !_deps.manager) {
        co_return;
    }
    DialogCountGuard counted(_deps.dialogs);
    QPointer<RecordingSummaryPage> page =
        new RecordingSummaryPage(*_deps.manager, controller, _deps.keyPoints, _deps.logic, window);
    _page = page;
    counted.shown(page.data());
    page->open();
    auto closed = qCoro(page.data(), &QDialog::finished);
    co_await closed;
    counted.release();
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
        _pill->deleteLater();
        _pill = nullptr;
    }
}

}  // namespace vorlen::voice::ui
