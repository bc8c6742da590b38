#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/stream_models.h"

class QLabel;
class QVBoxLayout;

namespace vorlen {
class LoadingOverlay;
}

namespace vorlen::assistant {
class HistoryRecordLogic;
}

namespace vorlen::assistant::ui {

class AssistantOverlay;
class AssistantPageHost;

/// The history dialog: the user's dialogues (a note's own first when the assistant belongs to a
/// note), each reopened by a tap or deleted after a confirmation.
class AiHistoryWidget final : public QWidget {
    Q_OBJECT

public:
    AiHistoryWidget(HistoryRecordLogic& logic, std::function<void(const ChatItem&)> onDelete,
                    std::function<void(const ChatItem&)> onSelect, QWidget* parent = nullptr);

    [[nodiscard]] QString titleText() const;
    /// The shown rows' titles and the section titles, in order.
    [[nodiscard]] QStringList rowTitles() const;
    [[nodiscard]] QStringList sectionTitles() const;
    [[nodiscard]] QList<QWidget*> rows() const { return _rows; }
    [[nodiscard]] QWidget* deleteButton(int row) const;
    [[nodiscard]] int dividerCount() const { return _dividers; }
    /// Deletes a dialogue after the confirmation ("确定").
    void deleteChat(const ChatItem& item);

Q_SIGNALS:
    void closeRequested();

private:
    void rebuild();
    QWidget* row(const ChatItem& item);

    QPointer<HistoryRecordLogic> _logic;
    std::function<void(const ChatItem&)> _onDelete;
    std::function<void(const ChatItem&)> _onSelect;
    QLabel* _title = nullptr;
    QWidget* _listBox = nullptr;
    QVBoxLayout* _list = nullptr;
    QList<QWidget*> _rows;
    QStringList _sections;
    int _dividers = 0;
    LoadingOverlay* _loading = nullptr;
};

/// Opens the history dialog over `window` unless the host's history controller is still
/// registered (a dialog open or closing); the controller goes 200 ms after the dialog closed.
AssistantOverlay* showHistoryDialog(QWidget* window, AssistantPageHost& host,
                                    const std::optional<AiAssistantTypeModel>& typeModel,
                                    std::function<void(const ChatItem&)> onDelete,
                                    std::function<void(const ChatItem&)> onSelect);

}  // namespace vorlen::assistant::ui
