/*
 * Declares the chat page widget and the state shared by its layout, its logic and its rows. The
 * unique pointers are what the page owns outright; the plain widget pointers refer to children in
 * the Qt parent tree. The logic is opened and closed through the host, so the page holds it by a
 * pointer that turns null when it is deleted. The public accessors only read this state, and the
 * private methods update it.
 */
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/ui/assistant_view_hosts.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vorlen::editor {
class CachedNoteDocuments;
}
namespace vorlen::controls {
class BackToTopButton;
class ReadOnlySelectionCoordinator;
}  // namespace vorlen::controls

namespace vorlen::assistant {
class AiAssistantLogic;
}

namespace vorlen::assistant::ui {

class AiBottomBar;
class AiSystemHintWidget;
class AssistantPageHost;
class AssistantPopupsView;
class ClickableBox;
class IconButton;

/// The assistant's chat page: the title with the new-chat and history buttons, the chat area
/// (welcome panel, loading placeholder or the questions and answers) and the input bar. It
/// shows its host's controllers and removes them when it goes, unless the host keeps them.
class AiAssistantPage final : public QWidget {
    Q_OBJECT

public:
    AiAssistantPage(AssistantPageHost& host, std::optional<AiAssistantTypeModel> typeModel,
                    std::function<bool()> keepControllers, QWidget* parent = nullptr);
    ~AiAssistantPage() override;

    [[nodiscard]] AiAssistantLogic* logic() const;
    [[nodiscard]] AiBottomBar* bottomBar() const { return _bar; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] ClickableBox* newChatButton() const { return _newChat; }
    [[nodiscard]] IconButton* historyButton() const { return _history; }
    /// "welcome", "loading", "list".
    [[nodiscard]] QString shownArea() const;
    [[nodiscard]] bool isPreparingShown() const;
    [[nodiscard]] AiSystemHintWidget* welcome() const { return _welcome; }
    [[nodiscard]] QList<QWidget*> rows() const { return _rows; }
    [[nodiscard]] QScrollArea* list() const { return _list; }
    [[nodiscard]] AssistantPopupsView* popups() const { return _popups.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void bindLogic();
    void rebuild();
    void syncRows();
    void scrollToEnd(bool init);
    [[nodiscard]] bool rowsSettled() const;
    void openHistory();
    void placeOverlays();

    AssistantPageHost& _host;
    // Turns null when a host that is a QObject is destroyed. Read it together with _hostIsObject,
    // because it is null from the start for any other host.
    QPointer<QObject> _hostObject;
    bool _hostIsObject = false;
    std::optional<AiAssistantTypeModel> _typeModel;
    // Asked in the destructor; when empty or answering false, the controllers are closed.
    std::function<bool()> _keepControllers;
    QPointer<AiAssistantLogic> _logic;
    // This cache and the coordinator below are lent to the rows as raw pointers through _hosts, so
    // they must outlive them.
    std::unique_ptr<editor::CachedNoteDocuments> _documents;
    std::unique_ptr<controls::ReadOnlySelectionCoordinator> _selection;
    AssistantViewHosts _hosts;
    std::unique_ptr<AssistantPopupsView> _popups;
    QLabel* _title = nullptr;
    QString _titleText;
    ClickableBox* _newChat = nullptr;
    QLabel* _newChatIcon = nullptr;
    QLabel* _newChatText = nullptr;
    IconButton* _history = nullptr;
    QStackedWidget* _area = nullptr;
    AiSystemHintWidget* _welcome = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _listBox = nullptr;
    QScrollArea* _list = nullptr;
    QWidget* _rowsBox = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
    // One widget for each chat, in the order of the dialogue; syncRows() keeps the two matched by
    // position.
    QList<QWidget*> _rows;
    QWidget* _fade = nullptr;
    controls::BackToTopButton* _toEnd = nullptr;
    QWidget* _preparing = nullptr;
    AiBottomBar* _bar = nullptr;
    bool _historyOpen = false;
};

}  // namespace vorlen::assistant::ui
