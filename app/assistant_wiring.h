#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/ui/assistant_page_host.h"

namespace vorlen {
class AppSession;
namespace notes {
class ContentBottomController;
class SearchHelper;
class VideoFrameExtractor;
}  // namespace notes
namespace controls {
class MediaImageSource;
}
namespace assistant {
class AiAssistantLogic;
class AiHelperConfigUtil;
class AssistantPushFanOut;
}  // namespace assistant

/// The window's assistants: one fan-out of the sync socket's answer pushes and of the
/// notification channel's hints for the window's life, the configuration kept for the process,
/// and each host's three controllers, made together and registered in the session's registry
/// under the host's tag (none for the notes page, "noteSummary:" + the note's unique id for a
/// note's detail, so two detail views never share a dialogue).
class AssistantHosts final : public QObject, public assistant::ui::AssistantPageHost {
    Q_OBJECT

public:
    /// `composer`: the notes page's composer, through which answers are saved as notes.
    AssistantHosts(AppSession& session, notes::ContentBottomController* composer, QObject* parent = nullptr);
    ~AssistantHosts() override;

    [[nodiscard]] static QString tagOf(const std::optional<assistant::AiAssistantTypeModel>& model);
    /// The host's controllers, made and started on the first call.
    assistant::AiAssistantLogic& open(const std::optional<assistant::AiAssistantTypeModel>& model);
    /// Closes the host's controllers and removes them from the registry.
    void close(const std::optional<assistant::AiAssistantTypeModel>& model);
    [[nodiscard]] assistant::AssistantPushFanOut& fanOut() { return *_fanOut; }

    /// What the views use of the notes page: its search, its read-only list form, pictures,
    /// first frames, the preview window and the window the dialogs open over.
    struct ViewParts {
        notes::SearchHelper* search = nullptr;
        std::optional<notes::ui::NoteListViewDeps> list;
        controls::MediaImageSource* images = nullptr;
        notes::VideoFrameExtractor* frames = nullptr;
        std::function<editor::MediaHosts()> media;
        std::function<QWidget*()> window;
    };
    void setViewParts(ViewParts parts) { _parts = std::move(parts); }

    assistant::AiAssistantLogic* openAssistant(
        const std::optional<assistant::AiAssistantTypeModel>& model) override {
        return &open(model);
    }
    assistant::AiAssistantLogic* findAssistant(
        const std::optional<assistant::AiAssistantTypeModel>& model) override;
    void closeAssistant(const std::optional<assistant::AiAssistantTypeModel>& model) override {
        close(model);
    }
    assistant::HistoryRecordLogic* history(const std::optional<assistant::AiAssistantTypeModel>& model,
                                           bool create) override;
    void removeHistory(const std::optional<assistant::AiAssistantTypeModel>& model) override;
    assistant::NoteSelectionController* noteSelection(bool create) override;
    void removeNoteSelection() override;
    assistant::ui::AssistantViewHosts viewHosts() override;
    std::optional<notes::ui::NoteListViewDeps> noteListDeps() override { return _parts.list; }
    bool selectTag(const QString& name) override;
    void sendAction(const QString& code) override;

private:
    void openNotePreview(const ContentBean& note);

    QPointer<AppSession> _session;
    notes::ContentBottomController* _composer = nullptr;
    QPointer<QObject> _composerGuard;
    std::unique_ptr<assistant::AiHelperConfigUtil> _config;
    std::unique_ptr<assistant::AssistantPushFanOut> _fanOut;
    ViewParts _parts;
};

}  // namespace vorlen
