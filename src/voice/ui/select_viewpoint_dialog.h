#pragma once

#include <QDialog>
#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/clock.h"
#include "models/record_scene_model.h"

class QPushButton;

namespace vorlen {
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::voice::ui {

/// Tells the user which scene a finished recording was recognised as and offers its viewpoints
/// for ten seconds; the preselected one is confirmed when nobody chooses.
class SelectViewpointDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCountdown = 10;

    struct Deps {
        KeyValueStore* store = nullptr;
        QString userId;
        Clock* clock = nullptr;  // the process clock when null
    };
    SelectViewpointDialog(RecordSceneModel scene, QString noteId, Deps deps, QWidget* parent);
    ~SelectViewpointDialog() override;

    /// Shows the dialog over `parent` and completes once it has closed.
    static QCoro::Task<> ask(QWidget* parent, RecordSceneModel scene, QString noteId, Deps deps);

    [[nodiscard]] std::optional<ViewpointModel> selectedViewpoint() const { return _selected; }
    [[nodiscard]] qint64 countdown() const { return _countdown; }

protected:
    void done(int result) override;

private:
    void tick();
    void select(int index);
    void handleConfirm(bool fromCountdown);
    void refreshRows();

    RecordSceneModel _scene;
    QString _noteId;
    Deps _deps;
    std::optional<ViewpointModel> _selected;
    qint64 _countdown = kCountdown;
    Clock::TimerId _timer = 0;
    QList<QPushButton*> _rows;
    QPushButton* _confirm = nullptr;
};

}  // namespace vorlen::voice::ui
