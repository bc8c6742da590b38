#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vorlen::editor {
class CustomQuillController;
class MyQuillEditor;
class RichDocument;
}  // namespace vorlen::editor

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
    ~TemplateTab() override;

    /// The selected note's stored text; hidden while its text streams in.
    [[nodiscard]] QPlainTextEdit* noteBody() const { return _body; }
    /// The text streaming in, as rich text converted from its Markdown; none until a note of the
    /// tab streams.
    [[nodiscard]] editor::MyQuillEditor* streamedBody() const { return _streamed; }
    [[nodiscard]] editor::RichDocument* streamedDocument() const { return _streamedDocument.get(); }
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
    // The streamed text's document outlives the views that rebuilds make and drop.
    std::unique_ptr<editor::RichDocument> _streamedDocument;
    std::unique_ptr<editor::CustomQuillController> _streamedQuill;
    editor::MyQuillEditor* _streamed = nullptr;
    QString _streamedMarkdown;
    QWidget* _actions = nullptr;  // "复制全文" and "存为新笔记", for a finished note only
    QPushButton* _save = nullptr;
    QPointer<QFrame> _menu;
    bool _menuWasOpen = false;
    bool _renderPending = false;
    int _renders = 0;
};

}  // namespace vorlen::detail::ui
