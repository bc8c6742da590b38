#pragma once

#include <QWidget>

#include <functional>

#include "foundation/observable_value.h"

class QLabel;

namespace vorlen {
class FeatLogic;
}

namespace vorlen::controls {
class CustomCheckbox;
}

namespace vorlen::settings::ui {

class CustomSlider;

/// "功能设置": the text size with its sample sentence and the send and line-break keys.
class FeatPage final : public QWidget {
    Q_OBJECT

public:
    FeatPage(FeatLogic& logic, std::function<void()> back, QWidget* parent = nullptr);
    ~FeatPage() override;

    [[nodiscard]] CustomSlider* slider() const { return _slider; }
    [[nodiscard]] QLabel* sample() const { return _sample; }
    /// The check boxes: send Enter, send Shift + Enter, line Enter, line Shift + Enter.
    [[nodiscard]] controls::CustomCheckbox* box(int index) const { return _boxes[index]; }

private:
    void refreshKeys();
    void refreshSample(double scale);

    FeatLogic& _logic;
    CustomSlider* _slider = nullptr;
    QLabel* _sample = nullptr;
    controls::CustomCheckbox* _boxes[4] = {};
    ObservableValue<double>::ListenerId _scaleListener = 0;
    quint64 _sendListener = 0;
    quint64 _lineListener = 0;
};

}  // namespace vorlen::settings::ui
