#pragma once

#include <QPointer>
#include <QWidget>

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

private:
    void rebuild();
    void syncBody();
    /// The question before a template note's delete; offline the refusal instead.
    void confirmDelete(int index);
    QWidget* buildSelection(QWidget* parent);

    QPointer<RightTabViewController> _controller;
    QVBoxLayout* _column = nullptr;
    QPlainTextEdit* _body = nullptr;
    QPushButton* _copy = nullptr;
    bool _renderPending = false;
    int _renders = 0;
};

}  // namespace vorlen::detail::ui
