#pragma once

#include "editor/rich_text_controller.h"
#include "editor/text_selection.h"
#include "editor/toolbar_actions.h"
#include "editor/ui/search_replace_strip.h"
#include "foundation/clock.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;

namespace vorlen::editor {

class KeyValueAccess;
class RichTextController;
class MyQuillEditor;
class QuillToolbarSearchReplaceStrip;
class ToolbarHoverMenu;
class HeadingMenu;
class IndentMenu;
class MoreButtonMenu;

/// A toolbar button that tells when the pointer enters and leaves it (the hover menus' trigger).
class ToolbarHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

/// One toolbar button: in the bar a 28 square around its glyph, in the overflow menu the glyph
/// followed by its label; a light grey face while active.
class ToolbarButton final : public ToolbarHoverButton {
    Q_OBJECT
public:
    enum class Placement { bar, menu };

    ToolbarButton(ToolbarButtonType type, Placement placement, QWidget* parent = nullptr);
    [[nodiscard]] ToolbarButtonType type() const { return _type; }
    [[nodiscard]] Placement placement() const { return _placement; }
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] QSize sizeHint() const override;
    /// The label and tooltip of a kind ("加粗", …), and its asset name.
    [[nodiscard]] static QString label(ToolbarButtonType type);
    [[nodiscard]] static QString asset(ToolbarButtonType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolbarButtonType _type;
    Placement _placement;
    bool _active = false;
};

/// The three-dot button in front of the overflow menu; light grey while the menu is open.
class ToolbarMoreButton final : public ToolbarHoverButton {
    Q_OBJECT
public:
    explicit ToolbarMoreButton(QWidget* parent = nullptr);
    void setOpen(bool open);
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _open = false;
};

/// The formatting toolbar of one editor: buttons that fit, the rest behind the three-dot
/// button, and the find strip while it is open for this toolbar's controller.
class MyQuillToolbar final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool openMenusDownward = false;
        std::function<void()> onTimestamp;
        std::function<void()> onEmoji;
        std::function<void()> onImage;
        std::function<void()> onFile;
        KeyValueAccess* store = nullptr;
    };

    MyQuillToolbar(RichTextController* controller, MyQuillEditor* editor, Options options,
                   QWidget* parent = nullptr);
    ~MyQuillToolbar() override;

    [[nodiscard]] const ToolbarSplit& split() const { return _split; }
    /// The bar's button of a kind, or null when it is in the overflow menu or not shown.
    [[nodiscard]] ToolbarButton* barButton(ToolbarButtonType type) const;
    [[nodiscard]] ToolbarMoreButton* moreButton() const { return _more; }
    /// The open hover menus (null while closed).
    [[nodiscard]] MoreButtonMenu* overflowMenu() const;
    [[nodiscard]] HeadingMenu* headingMenu() const;
    [[nodiscard]] IndentMenu* indentMenu() const;
    /// The overflow menu's button of a kind, or null.
    [[nodiscard]] ToolbarButton* overflowButton(ToolbarButtonType type) const;
    [[nodiscard]] QuillToolbarSearchReplaceStrip* searchStrip() const { return _strip; }
    [[nodiscard]] std::optional<quint32> currentHighlight() const { return _highlight; }

    /// What each button does (also used by the menus).
    void trigger(ToolbarButtonType type);
    void applyHeaderLevel(int level);
    void applyIndentDelta(int delta);
    /// Remembers the selection at pointer-down on a toggle or the highlight button.
    void notePointerDownSelection();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Menu { overflow = 0, heading = 1, indent = 2 };
    /// One hover menu's state: what is hovered and its pending hide timer.
    struct HoverMenu {
        QPointer<ToolbarHoverMenu> menu;
        std::optional<Clock::TimerId> hideTimer;
        bool buttonHovered = false;
        bool menuHovered = false;
        bool fromOverflow = false;  // opened from a row of the overflow menu
    };

    void rebuild();
    void refreshActive();
    void updateStrip();
    void clickHighlight(QWidget* anchor);
    [[nodiscard]] TextSelection selectionForAction();
    void runAfterImeCommits(TextSelection selection, std::function<void(TextSelection)> action);
    [[nodiscard]] ToolbarButton* buttonItem(ToolbarButtonType type, ToolbarButton::Placement placement,
                                            QWidget* parent);
    void act(ToolbarButtonType type, ToolbarButton* source);
    void focusEditor();

    [[nodiscard]] HoverMenu& state(Menu which) { return _menus[size_t(which)]; }
    void buttonHovered(Menu which, QWidget* source, bool hovered);
    void menuHovered(Menu which, bool hovered);
    void openMenu(Menu which, QWidget* source);
    [[nodiscard]] ToolbarHoverMenu* buildMenu(Menu which);
    void placeMenu(QWidget* menu, QWidget* source, bool fromOverflow) const;
    void closeMenu(Menu which);
    void startHideTimer(Menu which);
    void cancelHideTimer(Menu which);
    void chooseHeading(int level);
    void chooseIndent(int delta);
    [[nodiscard]] ToolbarHostButtons hostButtons() const;

    QPointer<RichTextController> _controller;
    QPointer<MyQuillEditor> _editor;
    Options _options;
    ToolbarSplit _split;
    QHBoxLayout* _row = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _buttons = nullptr;
    QHash<ToolbarButtonType, ToolbarButton*> _barButtons;
    ToolbarMoreButton* _more = nullptr;
    QPointer<QuillToolbarSearchReplaceStrip> _strip;
    std::optional<int> _measuredWidth;
    std::optional<int> _requestedWidth;
    std::optional<TextSelection> _pointerDownSelection;
    std::optional<quint32> _highlight;
    std::array<HoverMenu, 3> _menus;
};

}  // namespace vorlen::editor
