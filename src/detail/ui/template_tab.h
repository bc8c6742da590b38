#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vorlen::detail {
class RightTabViewController;
}

namespace vorlen::detail::ui {

/// The "模板" tab: the category chips over the card grid, or, once the note has template notes,
/// their tabs with "更多模板", the card menu when open, and the selected note's text (streamed
/// while it is generated).
class TemplateTab final : public QWidget {
    Q_OBJECT
public:
    explicit TemplateTab(RightTabViewController* controller, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* noteBody() const { return _body; }
    /// How many times the streamed text was put on screen.
    [[nodiscard]] int renders() const { return _renders; }
    /// The card menu over the template notes; none while the note has none.
    [[nodiscard]] QFrame* menu() const { return _menu; }
    /// Where the menu stands open (it slides up out of sight to close).
    [[nodiscard]] QPoint menuOpenPos() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void syncBody();
    /// The question before a template note's delete; offline the refusal instead.
    void confirmDelete(int index);
    QWidget* buildSelection(QWidget* parent);
    /// The card menu in its place, sliding there from `slideFrom` when given.
    void placeMenu(std::optional<QPoint> slideFrom);
    [[nodiscard]] QPoint menuClosedPos() const;

    QPointer<RightTabViewController> _controller;
    QVBoxLayout* _column = nullptr;
    QPlainTextEdit* _body = nullptr;
    QWidget* _actions = nullptr;  // "复制全文" and "存为新笔记", for a finished note only
    QPushButton* _save = nullptr;
    QPointer<QFrame> _menu;
    bool _menuWasOpen = false;
    bool _renderPending = false;
    int _renders = 0;
};

}  // namespace vorlen::detail::ui
