#pragma once

#include <QDialog>
#include <QPointer>

#include "foundation/dialog_counter.h"

namespace vorlen::controls {

/// A modal card over a dimmed barrier that covers its window. It counts itself in the
/// window's open dialogs from its first show until it is destroyed (it deletes itself on close),
/// whatever closes it.
class CountedDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool barrierDismissible = true;  // a click outside the card closes it
        bool escapeDismissible = true;
        int maxCardWidth = 375;
    };

    CountedDialog(QWidget* window, Options options, DialogCounter* counter = nullptr);

    [[nodiscard]] QWidget* card() const { return _card; }
    [[nodiscard]] bool counted() const { return _guard.counted(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Places the card; subclasses fill it in their constructor.
    void layoutCard();

private:
    void coverWindow();

    Options _options;
    QPointer<QWidget> _window;
    QWidget* _card = nullptr;
    DialogCountGuard _guard;
};

}  // namespace vorlen::controls
