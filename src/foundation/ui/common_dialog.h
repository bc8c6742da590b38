#pragma once

#include <QDialog>

#include "foundation/dialog_counter.h"
#include "foundation/dialog_presenter.h"

class QLabel;
class QPushButton;

namespace vorlen {

/// The common confirmation dialog: a white card centred over the window (at most 321 px wide,
/// 40 px from its sides) on a barrier that covers the window. A click on the barrier or Esc
/// closes it only when the options allow it.
class CommonDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 321;
    static constexpr int kSideMargin = 40;
    static constexpr int kTopPadding = 20;
    static constexpr int kTitleGap = 20;
    static constexpr int kContentGap = 25;
    static constexpr int kButtonRowHeight = 48;

    CommonDialog(CommonDialogOptions options, QWidget* window);

    [[nodiscard]] QWidget* card() const { return _card; }
    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    [[nodiscard]] QLabel* contentLabel() const { return _content; }
    [[nodiscard]] QPushButton* cancelButton() const { return _cancel; }
    [[nodiscard]] QPushButton* confirmButton() const { return _confirm; }
    [[nodiscard]] QWidget* buttonDivider() const { return _buttonDivider; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void coverWindow();
    void layoutCard();
    void onConfirmClicked();
    void onCancelClicked();
    /// Runs a caller's action; a throwing action leaves the dialog open.
    static bool runAction(const std::function<void()>& action);

    CommonDialogOptions _options;
    QPointer<QWidget> _window;
    bool _closingByButton = false;
    QWidget* _card = nullptr;
    QLabel* _title = nullptr;
    QLabel* _content = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _confirm = nullptr;
    QWidget* _buttonDivider = nullptr;
    /// Counts the dialog in the window's open dialogs from its show until it is destroyed.
    DialogCountGuard _countGuard;
};

}  // namespace vorlen
