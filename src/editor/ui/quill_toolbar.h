#pragma once

#include "editor/rich_text_controller.h"
#include "editor/text_selection.h"
#include "editor/toolbar_actions.h"
#include "editor/ui/search_replace_strip.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;

namespace vorlen::editor {

class KeyValueAccess;
class RichTextController;
class RichTextEdit;
class QuillToolbarSearchReplaceStrip;

/// One square toolbar button: a painted glyph, a light grey face while active.
class ToolbarButton final : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(ToolbarButtonType type, QWidget* parent = nullptr);
    [[nodiscard]] ToolbarButtonType type() const { return _type; }
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }
    /// The label and tooltip of a kind ("加粗", …), and its asset name.
    [[nodiscard]] static QString label(ToolbarButtonType type);
    [[nodiscard]] static QString asset(ToolbarButtonType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToolbarButtonType _type;
    bool _active = false;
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

    MyQuillToolbar(RichTextController* controller, RichTextEdit* editor, Options options,
                   QWidget* parent = nullptr);
    ~MyQuillToolbar() override;

    [[nodiscard]] const ToolbarSplit& split() const { return _split; }
    /// The bar's button of a kind, or null when it is in the overflow menu or not shown.
    [[nodiscard]] ToolbarButton* barButton(ToolbarButtonType type) const;
    [[nodiscard]] QAbstractButton* moreButton() const { return _more; }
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
    void rebuild();
    void refreshActive();
    void updateStrip();
    void clickHighlight();
    [[nodiscard]] TextSelection selectionForAction();
    void runAfterImeCommits(TextSelection selection, std::function<void(TextSelection)> action);
    void showHeadingMenu(QWidget* anchor);
    void showIndentMenu(QWidget* anchor);
    void showOverflowMenu();
    [[nodiscard]] QPoint menuPoint(QWidget* anchor, QSize menuSize) const;
    [[nodiscard]] ToolbarHostButtons hostButtons() const;

    QPointer<RichTextController> _controller;
    QPointer<RichTextEdit> _editor;
    Options _options;
    ToolbarSplit _split;
    QHBoxLayout* _row = nullptr;
    QWidget* _buttons = nullptr;
    QHash<ToolbarButtonType, ToolbarButton*> _barButtons;
    QAbstractButton* _more = nullptr;
    QPointer<QuillToolbarSearchReplaceStrip> _strip;
    std::optional<int> _measuredWidth;
    std::optional<int> _requestedWidth;
    std::optional<TextSelection> _pointerDownSelection;
    std::optional<quint32> _highlight;
    QPointer<QMenu> _overflowMenu;
};

}  // namespace vorlen::editor
