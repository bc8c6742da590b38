#pragma once

#include <QString>

#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/ui/assistant_view_hosts.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant {
class AiAssistantLogic;
class HistoryRecordLogic;
class NoteSelectionController;
}  // namespace vorlen::assistant

namespace vorlen::assistant::ui {

/// Where the assistant's views find their controllers (the window's registry, under the host's
/// tag) and what they reach outside the assistant. The composition root implements it.
class AssistantPageHost {
public:
    virtual ~AssistantPageHost() = default;

    /// The host's three controllers: the registered ones, or made, registered and started.
    virtual AiAssistantLogic* openAssistant(const std::optional<AiAssistantTypeModel>& model) = 0;
    /// The registered controller, none when the host has none.
    [[nodiscard]] virtual AiAssistantLogic* findAssistant(
        const std::optional<AiAssistantTypeModel>& model) = 0;
    /// Closes and removes the host's three controllers.
    virtual void closeAssistant(const std::optional<AiAssistantTypeModel>& model) = 0;

    /// The history dialog's controller of the host; made and registered when `create`.
    virtual HistoryRecordLogic* history(const std::optional<AiAssistantTypeModel>& model, bool create) = 0;
    virtual void removeHistory(const std::optional<AiAssistantTypeModel>& model) = 0;

    /// The note selection's one controller; made and registered when `create`.
    virtual NoteSelectionController* noteSelection(bool create) = 0;
    virtual void removeNoteSelection() = 0;

    [[nodiscard]] virtual AssistantViewHosts viewHosts() = 0;
    /// What the note selection draws its cards with (the read-only form of the notes list); none
    /// draws no cards.
    [[nodiscard]] virtual std::optional<notes::ui::NoteListViewDeps> noteListDeps() = 0;
    /// Filters the notes page by the tag of this name; false when the page has no such tag.
    virtual bool selectTag(const QString& name) = 0;
    /// A usage event by its code.
    virtual void sendAction(const QString& code) = 0;
};

}  // namespace vorlen::assistant::ui
