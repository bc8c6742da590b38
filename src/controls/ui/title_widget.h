#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlen::controls {

/// The title bar with a back arrow at the top of the pages of the settings navigator: a press
/// on the arrow or on the title goes back one page of that navigator.
class TitleWidget final : public QWidget {
    Q_OBJECT

public:
    TitleWidget(const QString& title, std::function<void()> back, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* backButton() const { return _back; }
    [[nodiscard]] QLabel* titleLabel() const { return _title; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> _onBack;
    QPushButton* _back = nullptr;
    QLabel* _title = nullptr;
};

}  // namespace vorlen::controls
