#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

namespace vorlen::controls {

/// The green hint bubble "开始录音总结" with its downward arrow; its text never scales.
class SimplePopoverWidget final : public QWidget {
    Q_OBJECT
public:
    explicit SimplePopoverWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A tool-bar icon with a 0xFFF3F3F3 rounded background while hovered and a tool tip.
class BottomToolbar final : public QWidget {
    Q_OBJECT
public:
    BottomToolbar(const QString& icon, QSize iconSize, const QString& tip, QColor color,
                  std::function<void(QWidget*)> onTap, QWidget* parent = nullptr);
    [[nodiscard]] bool hovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool _hovered = false;
    std::function<void(QWidget*)> _onTap;
};

/// The round button that takes a list back to its start (or end): shown only while the list is
/// more than 50 away; while hidden it lets clicks through to what lies under it.
class BackToTopButton final : public QWidget {
    Q_OBJECT
public:
    BackToTopButton(QScrollBar* scroll, bool towardsEnd, QWidget* parent = nullptr);
    [[nodiscard]] bool isShownButton() const { return _shown; }
    /// The list's newest end moved: the button scrolls toward the end (true) or the start.
    void setTowardsEnd(bool towardsEnd);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void evaluate();

    QPointer<QScrollBar> _scroll;
    bool _towardsEnd;
    bool _shown = false;
};

/// A round white arrow button at one end of a strip that scrolls sideways: it fades in and out
/// over 150 ms as `setShown` says, and while hidden lets clicks through to what lies under it.
class ScrollArrowButton final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    enum class Direction { left, right };
    ScrollArrowButton(Direction direction, std::function<void()> onTap, int size = 33, int iconSize = 18,
                      QWidget* parent = nullptr);
    void setShown(bool shown);
    [[nodiscard]] bool isShownButton() const { return _shown; }
    [[nodiscard]] double opacity() const { return _opacity; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Direction _direction;
    std::function<void()> _onTap;
    int _iconSize;
    bool _shown = false;
    double _opacity = 0.0;
};

}  // namespace vorlen::controls
