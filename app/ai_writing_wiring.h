#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "foundation/result.h"
#include "models/content_bean.h"

class QWidget;

namespace vorlen {
class AppShell;
class RealtimeVoiceInputManager;
class RealtimeVoiceInputSession;
struct RealtimeVoiceInputOptions;

namespace controls {
class NoteDraftStore;
}
namespace exporting {
class ExportWordService;
}
namespace writing {
class GovernmentWritingDraftStore;
class GovernmentWritingService;
class TemplateWritingController;
namespace ui {
class TemplateWritingPage;
}
}  // namespace writing

/// What the AI writing page takes from the composition root; every field may stay empty.
struct AiWritingExtras {
    /// The window's dictation slot (the text fields and the regeneration dialog dictate through it).
    RealtimeVoiceInputManager* voice = nullptr;
    /// The window's dictation sessions (`VoiceInputWiring::sessions`); no microphone without them.
    std::function<std::unique_ptr<RealtimeVoiceInputSession>()> voiceSessions;
};

/// The AI writing tab of one window: the writing service, the drafts over the window's note
/// drafts table, the Word export of "下载文档", and the page with its controller.
class AiWritingServices final : public QObject {
    Q_OBJECT

public:
    AiWritingServices(AppShell& shell, AiWritingExtras extras);
    ~AiWritingServices() override;

    QWidget* buildPage(QWidget* parent);
    [[nodiscard]] writing::ui::TemplateWritingPage* page() const;
    [[nodiscard]] writing::TemplateWritingController* controller() const;

    /// Writes a generated note locally unless the sync stored it, then shows it on the notes tab.
    Result<void> openNotes(const ContentBean& snapshot);
    /// The listed note follows a content saved from the writing page.
    void updateSavedNoteInList(const QString& noteUniqueId, const QJsonArray& operations, int wordCount,
                               const QString& plainText);

private:
    void fillVoiceOptions(RealtimeVoiceInputOptions& options) const;

    AppShell& _shell;
    AiWritingExtras _extras;
    QNetworkAccessManager _network;
    std::unique_ptr<controls::NoteDraftStore> _draftRows;
    std::shared_ptr<writing::GovernmentWritingDraftStore> _drafts;
    std::shared_ptr<writing::GovernmentWritingService> _service;
    std::unique_ptr<exporting::ExportWordService> _word;
    QPointer<writing::TemplateWritingController> _controller;
    QPointer<writing::ui::TemplateWritingPage> _page;
    QPointer<QWidget> _holder;
};

/// Installs the AI writing page as the shell's AI writing tab. The result belongs to the shell.
AiWritingServices& installAiWritingPage(AppShell& shell, AiWritingExtras extras = {});

}  // namespace vorlen
