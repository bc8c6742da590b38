#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QTimer;

namespace vorlen::controls {

class PasswordInputModel;

/// The safety box's digit password: four 40 x 40 cells over a hidden text field (so typing,
/// the input method and pasting work as in any field). The fourth digit completes the entry,
/// which then empties itself.
class PasswordInputWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 40;

    explicit PasswordInputWidget(std::function<void(const QString&)> onCompleted, int length = 4,
                                 QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] PasswordInputModel* model() const { return _model; }
    /// The cell that takes the next digit while the field has the focus; -1 otherwise.
    [[nodiscard]] int activeCell() const;
    /// Whether the blinking bar is drawn at this moment.
    [[nodiscard]] bool cursorVisible() const { return _cursorOn; }
    [[nodiscard]] QRect cellRect(int index) const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PasswordInputModel* _model = nullptr;
    QLineEdit* _field = nullptr;
    QTimer* _blink = nullptr;
    bool _cursorOn = false;
    int _blinkPhase = 0;
};

}  // namespace vorlen::controls
