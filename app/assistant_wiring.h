#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "assistant/assistant_enums.h"

namespace vorlen {
class AppSession;
namespace notes {
class ContentBottomController;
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
class AssistantHosts final : public QObject {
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

private:
    QPointer<AppSession> _session;
    notes::ContentBottomController* _composer = nullptr;
    QPointer<QObject> _composerGuard;
    std::unique_ptr<assistant::AiHelperConfigUtil> _config;
    std::unique_ptr<assistant::AssistantPushFanOut> _fanOut;
};

}  // namespace vorlen
