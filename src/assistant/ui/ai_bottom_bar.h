#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ui/assistant_view_hosts.h"

class QLabel;
class QVBoxLayout;

namespace vorlen::assistant::ui {

class ContentAnalysisRowWidget;
class IconButton;
class PillBox;

/// The question field: at most 2,000 characters, Enter sends unless Shift is held or an input
/// method is composing; it grows from one line to 124 px and then scrolls.
class QuestionField final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kMaxLength = 2000;
    explicit QuestionField(AiAssistantBottomBarLogic* logic, QWidget* parent = nullptr);
    [[nodiscard]] bool isComposing() const { return !_preedit.isEmpty(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void limitLength();
    void fitHeight();

    QPointer<AiAssistantBottomBarLogic> _logic;
    QString _preedit;
    bool _limiting = false;
};

/// The input bar under the assistant's chat: the attachments, the question field, the attach
/// button, the deep-thinking switch, the scope chip and the send or stop button.
class AiBottomBar final : public QWidget {
    Q_OBJECT

public:
    AiBottomBar(AssistantViewHosts hosts, AiAssistantBottomBarLogic* logic, QWidget* parent = nullptr);

    [[nodiscard]] AiAssistantBottomBarLogic* logic() const { return _logic; }
    [[nodiscard]] QuestionField* field() const { return _field; }
    [[nodiscard]] ContentAnalysisRowWidget* attachments() const { return _attachments; }
    [[nodiscard]] QWidget* attachmentPart() const { return _attachmentPart; }
    [[nodiscard]] IconButton* attachButton() const { return _attach; }
    [[nodiscard]] PillBox* deepThinking() const { return _deep; }
    [[nodiscard]] PillBox* scopeChip() const { return _scope; }
    [[nodiscard]] IconButton* sendButton() const { return _send; }
    /// The scope chip's label ("" when both scopes are on), its icons and its opacity.
    [[nodiscard]] QString scopeLabel() const;
    [[nodiscard]] int scopeIconCount() const;
    [[nodiscard]] double scopeOpacity() const { return _scopeOpacity; }
    /// Where the attach menu opens from: the attach button, or the add tile of the row.
    [[nodiscard]] QWidget* menuAnchor() const { return _menuAnchor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followSelected();
    void followDeepThinking();
    void followScope();
    void followAnswering();
    void followText();

    AssistantViewHosts _hosts;
    QPointer<AiAssistantBottomBarLogic> _logic;
    QWidget* _card = nullptr;
    QWidget* _attachmentPart = nullptr;
    ContentAnalysisRowWidget* _attachments = nullptr;
    QuestionField* _field = nullptr;
    IconButton* _attach = nullptr;
    PillBox* _deep = nullptr;
    QLabel* _deepLabel = nullptr;
    PillBox* _scope = nullptr;
    QWidget* _scopeContent = nullptr;
    double _scopeOpacity = 1.0;
    IconButton* _send = nullptr;
    QPointer<QWidget> _menuAnchor;
};

}  // namespace vorlen::assistant::ui
