#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;

namespace vorlen::controls {

/// The offline banner: a light grey full-width bar with the offline notice.
class NoNetWorkWidget final : public QWidget {
    Q_OBJECT
public:
    explicit NoNetWorkWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// An icon button with a label (or, compact, a tool tip) that takes the hover colour under the
/// pointer.
class CopyInfoWidget final : public QWidget {
    Q_OBJECT
public:
    CopyInfoWidget(QColor hoverColor, QColor normalColor, QString label, QString icon,
                   std::function<void()> onTap, bool compact, QWidget* parent = nullptr);
    void setNormalColor(const QColor& color);
    [[nodiscard]] const QColor& currentColor() const { return _current; }
    [[nodiscard]] QLabel* label() const { return _label; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void repaintWith(const QColor& color);

    QColor _hover;
    QColor _normal;
    QColor _current;
    QString _iconPath;
    QLabel* _icon = nullptr;
    QLabel* _label = nullptr;
    std::function<void()> _onTap;
};

/// Press feedback: the child shrinks to `scale` and grows back (each way `durationMs`); every
/// tap runs the action at once.
class FeedbackWidget final : public QWidget {
    Q_OBJECT
public:
    FeedbackWidget(QWidget* child, double scale, int durationMs, std::function<void()> onTap,
                   QWidget* parent = nullptr);
    /// The child's current scale.
    [[nodiscard]] double currentScale() const { return 1 + (_scale - 1) * _t; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _child;
    double _scale;
    double _t = 0;
    QVariantAnimation _anim;
    std::function<void()> _onTap;
};

}  // namespace vorlen::controls
