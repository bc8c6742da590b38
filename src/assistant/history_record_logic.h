#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "assistant/assistant_enums.h"
#include "assistant/stream_models.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::assistant {

/// The controller of the history dialog: one page of at most 50 dialogues without repeats, split
/// into the host note's dialogues and the others when the assistant belongs to a note.
class HistoryRecordLogic final : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 50;

    HistoryRecordLogic(std::optional<AiAssistantTypeModel> typeModel, DioManager* client = nullptr,
                       QObject* parent = nullptr);

    void onInit();
    /// Lists the dialogues; an empty or failed answer leaves the list as it was.
    QCoro::Task<> loadData();
    /// Deletes a dialogue at the server; true when the server took it.
    QCoro::Task<bool> deleteAiAssistHistoryChat(QStringList dialogueIds);

    [[nodiscard]] const QList<ChatItem>& dataList() const { return _dataList; }
    [[nodiscard]] std::optional<QString> hostNoteId() const { return hostNoteUniqueId(_typeModel); }
    [[nodiscard]] bool shouldShowSectionTitle() const { return hostNoteId().has_value(); }
    [[nodiscard]] QList<ChatItem> relatedDataList() const;
    [[nodiscard]] QList<ChatItem> otherDataList() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isLoaded() const { return _loads > 0; }

    /// Keeps every dialogue without an id, and each id at its first place.
    [[nodiscard]] static QList<ChatItem> deduplicateHistory(const QList<ChatItem>& list);

Q_SIGNALS:
    void changed();
    /// A load ended, whatever it found.
    void loaded();

private:
    QCoro::Task<std::optional<ChatHistoryModel>> getAiAssistantHistory();

    std::optional<AiAssistantTypeModel> _typeModel;
    DioManager* _client = nullptr;
    QList<ChatItem> _dataList;
    int _loads = 0;
};

}  // namespace vorlen::assistant
