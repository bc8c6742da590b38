#pragma once

#include <QPointer>
#include <QWidget>

namespace vorlen::controls {

/// A small bordered card laid over a window (a name box, a rename field): a press anywhere else
/// in the window closes it, and closing hides it, says `closed` once and deletes it later.
class WindowCardPopup : public QWidget {
    Q_OBJECT

public:
    explicit WindowCardPopup(QWidget* window);

Q_SIGNALS:
    void closed();

protected:
    /// Closes the card; later calls do nothing.
    void closeCard();
    [[nodiscard]] bool isClosed() const { return _closed; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> _window;
    bool _closed = false;
};

}  // namespace vorlen::controls
