#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::assistant::ui {

/// A small turning arc while something loads.
class Spinner final : public QWidget {
    Q_OBJECT

public:
    Spinner(int size, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor _color;
    QTimer _turn;
    int _angle = 0;
};

/// A picture of the icon set that acts on a press; a pointing hand over it.
class IconButton final : public QWidget {
    Q_OBJECT

public:
    IconButton(QString asset, int size, QWidget* parent = nullptr, std::optional<QColor> tint = std::nullopt);
    void setAsset(const QString& asset, std::optional<QColor> tint = std::nullopt);
    [[nodiscard]] const QString& asset() const { return _asset; }
    void setOpacity(double opacity);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _asset;
    std::optional<QColor> _tint;
    double _opacity = 1.0;
};

/// A box that reports a click anywhere inside it.
class ClickableBox : public QWidget {
    Q_OBJECT

public:
    explicit ClickableBox(QWidget* parent = nullptr);
    std::function<void()> onEnter;
    std::function<void()> onLeave;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

/// A rounded pill with a border and an optional fill, painted behind its children.
class PillBox final : public ClickableBox {
    Q_OBJECT

public:
    explicit PillBox(QWidget* parent = nullptr);
    void setColors(QColor border, std::optional<QColor> fill);
    void setRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _border;
    std::optional<QColor> _fill;
    double _radius = 14;
};

}  // namespace vorlen::assistant::ui
