#pragma once

#include <QPointer>

#include <functional>

#include "voice/global_ai_voice_manager.h"
#include "voice/ui/recording_summary_page.h"

class QWidget;

namespace vorlen {
class AppendInfoWidgetHelper;
class RecordingSummaryLogic;
class DialogCounter;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::voice::ui {

class AiVoiceSuspendWidget;

/// The recording's page and pill in the main window: the page is a counted dialog over the
/// window, the pill a child of the window's content.
class RecordingWindowViews final : public RecordingViews {
public:
    struct Deps {
        GlobalAiVoiceManager* manager = nullptr;
        /// The main window (nullptr while there is none: nothing is shown then).
        std::function<QWidget*()> window;
        /// The window's content the pill floats over.
        std::function<QWidget*()> content;
        KeyValueStore* store = nullptr;
        DialogCounter* dialogs = nullptr;
        AppendInfoWidgetHelper* keyPoints = nullptr;
        RecordingSummaryLogic* logic = nullptr;
        /// The page's hot-word tab; none: the tab stays empty.
        RecordingSummaryPage::HotWordTab hotWordTab;
    };
    explicit RecordingWindowViews(Deps deps);
    ~RecordingWindowViews() override;

    QCoro::Task<> showPage(SoundRecordController& controller) override;
    void closePage() override;
    void showFloating(SoundRecordController& controller) override;
    void hideFloating() override;

    [[nodiscard]] RecordingSummaryPage* page() const;
    [[nodiscard]] AiVoiceSuspendWidget* pill() const;

private:
    Deps _deps;
    QPointer<RecordingSummaryPage> _page;
    QPointer<AiVoiceSuspendWidget> _pill;
};

}  // namespace vorlen::voice::ui
