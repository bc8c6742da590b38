#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;

namespace vorlen {

/// "Vorlen多端": where to get the application on other devices (QR cards and app stores).
/// The content column is 872, 578 or 284 wide for one to three cards a row, after the window.
class AboutPage final : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget* parent = nullptr);

    /// The column width for a window `width` wide; below 383 the last one stays.
    [[nodiscard]] static double contentWidthFor(double width, double last);
    [[nodiscard]] double contentWidth() const { return _contentWidth; }
    [[nodiscard]] int cardsPerRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void didChangeWidth();

    double _contentWidth = 0;
    QWidget* _column = nullptr;
    QGridLayout* _cards = nullptr;
    QGridLayout* _stores = nullptr;
    QList<QWidget*> _cardWidgets;
    QList<QWidget*> _storeWidgets;
};

/// The static splash page: the mark over a short footer.
class SplashPage final : public QWidget {
    Q_OBJECT
public:
    explicit SplashPage(QWidget* parent = nullptr);
};

}  // namespace vorlen
