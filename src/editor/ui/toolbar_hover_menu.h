#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

namespace vorlen::editor {

/// Base of the toolbar's hover menus: a frameless window beside its button. It never takes the
/// focus from the editor and grabs nothing, so the pointer's enter and leave keep arriving.
class ToolbarHoverMenu : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarHoverMenu(QWidget* owner);

    [[nodiscard]] bool isHovered() const { return _hovered; }

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hovered = false;
};

/// One text row of the heading or indent menu, optionally led by a glyph.
class ToolbarMenuRow final : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarMenuRow(const QString& text, int pixelSize, bool semiBold, QWidget* parent);
    void setGlyph(const QString& glyph) { _glyph = glyph; }
    void setMarked(bool marked);
    [[nodiscard]] bool isMarked() const { return _marked; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _glyph;
    int _pixelSize;
    bool _semiBold;
    bool _marked = false;
    bool _hover = false;
};

/// The header levels: "一级标题" to "四级标题", then "正文"; the level the selection had is marked.
/// A press anywhere outside the menu asks to close it.
class HeadingMenu final : public ToolbarHoverMenu {
    Q_OBJECT
public:
    HeadingMenu(QWidget* owner, int currentLevel, std::function<void(int level)> onChosen);
    ~HeadingMenu() override;

    /// Rows top to bottom, and the header level each applies.
    [[nodiscard]] const QList<ToolbarMenuRow*>& rows() const { return _rows; }
    [[nodiscard]] static int levelOfRow(int index);

Q_SIGNALS:
    void pressedOutside();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<ToolbarMenuRow*> _rows;
};

/// "增加缩进" and "减少缩进".
class IndentMenu final : public ToolbarHoverMenu {
    Q_OBJECT
public:
    IndentMenu(QWidget* owner, std::function<void(int delta)> onChosen);

    [[nodiscard]] const QList<ToolbarMenuRow*>& rows() const { return _rows; }

private:
    QList<ToolbarMenuRow*> _rows;
};

/// The overflow menu: one row per button that did not fit the bar, each row holding that button
/// as built for a menu. A press on a row beside its button asks to close the menu.
class MoreButtonMenu final : public ToolbarHoverMenu {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 130;
    static constexpr int kMaxWidth = 180;
    static constexpr int kRowHeight = 36;

    explicit MoreButtonMenu(QWidget* owner);

    /// Puts `button` into a new row at the end.
    void addRow(QAbstractButton* button);
    [[nodiscard]] const QList<QAbstractButton*>& buttons() const { return _buttons; }

Q_SIGNALS:
    void backgroundPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<QAbstractButton*> _buttons;
};

}  // namespace vorlen::editor
