#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::controls {
class ExpandDropdownButton;
}

namespace vorlen::detail::ui {

/// The voice note's header card and the detail view's player: play and pause, the title, or
/// while playing or paused the slider, the time label, 15 s back and forward and the speed menu.
class VoiceHeaderCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSliderSteps = 1000;
    explicit VoiceHeaderCard(NoteDetailLogic* logic, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* playButton() const { return _play; }
    [[nodiscard]] QSlider* slider() const { return _slider; }
    [[nodiscard]] QLabel* timeLabel() const { return _time; }
    [[nodiscard]] controls::ExpandDropdownButton* speedButton() const { return _speed; }

private:
    void sync();

    QPointer<NoteDetailLogic> _logic;
    QPushButton* _play = nullptr;
    QLabel* _title = nullptr;
    QWidget* _player = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _time = nullptr;
    QLabel* _speedLabel = nullptr;
    controls::ExpandDropdownButton* _speed = nullptr;
};

}  // namespace vorlen::detail::ui
