#pragma once

#include "editor/rich_text_controller.h"
#include "editor/text_selection.h"

#include <QPointer>
#include <QTextEdit>

#include <functional>

namespace vorlen::editor {

class MirrorStyle;
class RichTextController;
class TextDocumentMirror;
class EmbedObjectHandler;

/// The editor view over a mirrored document. Qt keeps the caret, the selection and the input
/// method's preedit; every change of the text is a request to the controller.
class MyQuillEditor final : public QTextEdit {
    Q_OBJECT
public:
    /// Takes a key event before the text sees it (an open pop-up); true means handled.
    using KeyInterceptor = std::function<bool(QKeyEvent*)>;

    explicit MyQuillEditor(RichTextController* controller, QWidget* parent = nullptr);
    ~MyQuillEditor() override;

    [[nodiscard]] RichTextController* controller() const { return _controller; }
    [[nodiscard]] TextDocumentMirror* mirror() const { return _mirror; }
    [[nodiscard]] EmbedObjectHandler* embeds() const { return _embeds; }
    /// Draws the document with another style set (the editor's own until then).
    void setMirrorStyle(const MirrorStyle& style);
    /// The placeholder; an empty text gives "请输入Vorlen内容".
    void setPlaceholder(const QString& text);
    void setComposerInput(bool on) { _composerInput = on; }
    void setKeyInterceptor(KeyInterceptor interceptor) { _interceptor = std::move(interceptor); }
    /// Whether an input-method composition is under way.
    [[nodiscard]] bool isComposing() const { return !_preedit.isEmpty(); }
    /// The caret rectangle in global coordinates (for pop-ups).
    [[nodiscard]] QRect globalCaretRect() const;

    static inline const QString kDefaultPlaceholder = QStringLiteral("请输入Vorlen内容");

Q_SIGNALS:
    /// Ctrl+F in a writable editor.
    void findRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool handleShortcut(QKeyEvent* event);
    bool handleEditingKey(QKeyEvent* event);
    void replaceSelection(const QString& text);
    void deleteBackward(bool word);
    void deleteForward(bool word);
    void paste();
    void copyToClipboard(bool cut);
    void syncSelectionToController();
    void syncSelectionFromController();
    void setFocusCounted(bool counted);
    [[nodiscard]] bool writable() const;
    [[nodiscard]] TextSelection viewSelection() const;
    [[nodiscard]] QPointF documentPos(QPointF viewportPos) const;
    /// Sizes follow the program's text scale: styles, embeds and layout are redone on a change.
    void applyTextScale();

    QPointer<RichTextController> _controller;
    TextDocumentMirror* _mirror = nullptr;
    const MirrorStyle* _style = nullptr;
    EmbedObjectHandler* _embeds = nullptr;
    KeyInterceptor _interceptor;
    QString _preedit;
    int _preeditStart = 0;
    bool _syncing = false;
    bool _counted = false;
    bool _composerInput = false;
    QString _pressedAnchor;
    quint64 _scaleListener = 0;
};

}  // namespace vorlen::editor
