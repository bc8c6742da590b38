#pragma once

#include <QWidget>

#include "notes/tasks/summary_progress.h"

class QLabel;

namespace vorlen::detail::ui {

/// A step's marker (20 x 20): a green disc with a white check once the step is done, a green
/// ring round a green dot while it runs, a grey ring round its number before.
class SummaryStepMarker final : public QWidget {
    Q_OBJECT
public:
    enum class State { pending, active, completed };
    SummaryStepMarker(int number, QWidget* parent);
    void setState(State state);
    [[nodiscard]] State state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _number;
    State _state = State::pending;
};

/// The summary tab while the server still writes a recording's summary: a heading, three steps
/// lit one after the other by the stage it is given, and the note that the user may leave.
class SummaryProgressTab final : public QWidget {
    Q_OBJECT
public:
    explicit SummaryProgressTab(QWidget* parent = nullptr);
    void setStage(notes::SummaryProgressStage stage);
    [[nodiscard]] notes::SummaryProgressStage stage() const { return _stage; }

    /// "completed_<i>", "active_<i>" or "inactive_<i>" for step i under `stage`.
    [[nodiscard]] static QString markerKey(int index, notes::SummaryProgressStage stage);

private:
    struct Step {
        SummaryStepMarker* marker = nullptr;
        QLabel* title = nullptr;
        QLabel* description = nullptr;
        QWidget* card = nullptr;
    };
    void sync();

    notes::SummaryProgressStage _stage = notes::SummaryProgressStage::organizing;
    Step _steps[3];
};

}  // namespace vorlen::detail::ui
