#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::controls {

/// The rounded grey face a hovered region shows behind its content.
void paintHoverFace(QWidget& widget, const QRectF& face);

/// Sets the cursor over a child (the hand when none is given) and reports enter and leave.
class CustomMouseRegion final : public QObject {
    Q_OBJECT
public:
    CustomMouseRegion(QWidget* child, std::optional<Qt::CursorShape> cursor = std::nullopt,
                      std::function<void()> onEnter = {}, std::function<void()> onExit = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> _onEnter;
    std::function<void()> _onExit;
};

/// A child on a 0xFFF3F3F3 rounded background while hovered (hand cursor); rebuilds nothing else.
class CustomMouseregionHover final : public QWidget {
    Q_OBJECT
public:
    explicit CustomMouseregionHover(QWidget* child, QWidget* parent = nullptr);
    [[nodiscard]] bool hovered() const { return _hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hovered = false;
};

/// A text link in 12 px grey with the hand cursor; never underlined.
class UnderlineMouseRegion final : public QWidget {
    Q_OBJECT
public:
    UnderlineMouseRegion(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
};

/// A check glyph and a grey label; only a tap on the glyph asks for the other value.
class CustomCheckBoxWidget final : public QWidget {
    Q_OBJECT
public:
    CustomCheckBoxWidget(const QString& label, bool value, std::function<void(bool)> onChanged,
                         QWidget* parent = nullptr);
    void setValue(bool value);
    [[nodiscard]] QRect glyphRect() const { return {0, (height() - 22) / 2, 22, 22}; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString _label;
    bool _value;
    std::function<void(bool)> _onChanged;
};

}  // namespace vorlen::controls
