#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/dialogue_models.h"
#include "assistant/ui/assistant_view_hosts.h"
#include "assistant/ui/assistant_widgets.h"

class QLabel;
class QVBoxLayout;

namespace vorlen::assistant {
class AiAssistantAnswerLogic;
class AiAssistantLogic;
}  // namespace vorlen::assistant

namespace vorlen::assistant::ui {

class AnswerMarkdownView;
class ChatSourceListWidget;
class IconButton;

/// The thumb-down of an answer: filled once disliked; a second tap says so.
class ChatDislikeButton final : public QWidget {
    Q_OBJECT

public:
    ChatDislikeButton(QString chatUniqueId, AiAssistantAnswerLogic* answers, std::function<void()> onDislike,
                      QWidget* parent = nullptr);
    [[nodiscard]] bool isFilled() const;
    [[nodiscard]] double scale() const { return _scale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _id;
    QPointer<AiAssistantAnswerLogic> _answers;
    std::function<void()> _onDislike;
    QVariantAnimation _bounce;
    double _scale = 1.0;
};

/// A question: its attachments (without the host note) and the bubble.
class ChatUserWidget final : public QWidget {
    Q_OBJECT

public:
    ChatUserWidget(AssistantViewHosts hosts, const DialogueChat& chat,
                   const std::optional<AiAssistantTypeModel>& typeModel, QWidget* parent = nullptr);
    void setChat(const DialogueChat& chat);
    [[nodiscard]] QString bubbleText() const;
    [[nodiscard]] QWidget* attachments() const { return _attachments; }

private:
    AssistantViewHosts _hosts;
    std::optional<AiAssistantTypeModel> _typeModel;
    QWidget* _attachments = nullptr;
    QLabel* _bubble = nullptr;
    DialogueChat _chat;
};

/// An answer row: waiting, failed, or the answer with its sources, reasoning, text, actions
/// and recommended questions. It rebuilds only on updates addressed to its chat.
class ChatSystemWidget final : public QWidget {
    Q_OBJECT

public:
    ChatSystemWidget(AssistantViewHosts hosts, AiAssistantLogic* logic, int index, QWidget* parent = nullptr);

    [[nodiscard]] int index() const { return _index; }
    void setIndex(int index);
    /// The row's chat afresh, and the number of chats of the dialogue.
    [[nodiscard]] DialogueChat chatModel() const;
    [[nodiscard]] int chatLength() const;
    /// The id that addresses this row's updates.
    [[nodiscard]] QString rowId() const;
    void refresh();

    /// "wait", "error", "answer".
    [[nodiscard]] QString shownKind() const { return _kind; }
    [[nodiscard]] AnswerMarkdownView* answerView() const { return _answer; }
    [[nodiscard]] AnswerMarkdownView* reasoningView() const { return _reasoningFull; }
    [[nodiscard]] QLabel* reasoningHeader() const { return _reasoningTitle; }
    [[nodiscard]] QWidget* reasoningHeaderBox() const;
    [[nodiscard]] QLabel* reasoningCollapsed() const { return _reasoningShort; }
    [[nodiscard]] ChatSourceListWidget* sources() const { return _sources; }
    /// The action buttons by name ("insert_note", "copy", "dislike", "reset").
    [[nodiscard]] QWidget* action(const QString& name) const;
    [[nodiscard]] QList<QWidget*> recommendChips() const;
    [[nodiscard]] QWidget* errorRow() const { return _error; }
    [[nodiscard]] QLabel* waitText() const { return _waitText; }

private:
    void buildActions(const DialogueChat& chat);
    void buildRecommends(const DialogueChat& chat, bool last);
    void updateReasoning(const DialogueChat& chat);
    void updateSources(const DialogueChat& chat);
    void onCitation(const QString& text);
    void setSourceExpanded(bool expanded);

    AssistantViewHosts _hosts;
    QPointer<AiAssistantLogic> _logic;
    int _index = 0;
    QString _kind;
    QString _boundId;
    QWidget* _wait = nullptr;
    QLabel* _waitText = nullptr;
    ClickableBox* _error = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _answerBox = nullptr;
    QVBoxLayout* _answerLayout = nullptr;
    ChatSourceListWidget* _sources = nullptr;
    QString _sourcesStamp;
    QWidget* _reasoning = nullptr;
    ClickableBox* _reasoningHead = nullptr;
    QWidget* _reasoningSpinner = nullptr;
    QLabel* _reasoningTitle = nullptr;
    AnswerMarkdownView* _reasoningFull = nullptr;
    QLabel* _reasoningShort = nullptr;
    AnswerMarkdownView* _answer = nullptr;
    QWidget* _actions = nullptr;
    QString _actionsStamp;
    QWidget* _recommends = nullptr;
    QString _recommendsStamp;
};

}  // namespace vorlen::assistant::ui
