#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace vorlen {
class DioManager;
}

namespace vorlen::notes {

class BatchOperations;
class ContentListController;

/// The composer's place under the list: the composer while batch mode is off, the batch bar
/// (delete, archive, move to a folder, cancel) while it is on. The buttons act on the ticked
/// notes and never ask for a confirmation.
class BatchOperateWidget final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarHeight = 70;

    /// `client` sends the usage points (the shared client when null).
    BatchOperateWidget(QWidget* child, ContentListController& list, BatchOperations& batch,
                       DioManager* client = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* bar() const { return _bar; }
    [[nodiscard]] QPushButton* deleteButton() const { return _delete; }
    [[nodiscard]] QPushButton* archiveButton() const { return _archive; }
    [[nodiscard]] QPushButton* moveButton() const { return _move; }
    [[nodiscard]] QPushButton* cancelButton() const { return _cancel; }

private:
    void follow(bool batchMode);

    QPointer<ContentListController> _list;
    QPointer<BatchOperations> _batch;
    DioManager* _client = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _child = nullptr;
    QWidget* _bar = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _archive = nullptr;
    QPushButton* _move = nullptr;
    QPushButton* _cancel = nullptr;
};

}  // namespace vorlen::notes
