/*
 * Declares the toolbar's find strip and the modal find-and-replace panel it can open. Each holds
 * its own SearchReplaceState built on the caller's controller, so a search begun in the strip
 * reaches the panel as a find text passed to its constructor. Neither widget owns the controller,
 * which both hold through a QPointer.
 */
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include "editor/rich_text_controller.h"

#include <functional>

class QLineEdit;
class QPushButton;
class QCheckBox;
class QToolButton;

namespace vorlen::editor {

class RichTextController;
class SearchReplaceState;

/// The compact find strip inside a toolbar: find field, previous, next, "替换" and close.
class QuillToolbarSearchReplaceStrip final : public QWidget {
    Q_OBJECT
public:
    QuillToolbarSearchReplaceStrip(RichTextController* controller, std::function<void()> onClose,
                                   QWidget* parent = nullptr);
    ~QuillToolbarSearchReplaceStrip() override;

    // The constructor sets all the pointers returned here. The field and buttons are child widgets
    // of the strip, so callers must not delete them or keep them beyond its life.
    [[nodiscard]] QLineEdit* findField() const { return _field; }
    [[nodiscard]] SearchReplaceState* state() const { return _state; }
    [[nodiscard]] QToolButton* previousButton() const { return _previous; }
    [[nodiscard]] QToolButton* nextButton() const { return _next; }
    [[nodiscard]] QToolButton* replaceButton() const { return _replace; }
    [[nodiscard]] QToolButton* closeButton() const { return _close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Hides QWidget::close(), which is not virtual: a call through a QWidget pointer skips the
    // callback.
    void close();
    void updateButtons();

    QPointer<RichTextController> _controller;
    // May be empty; close() checks before calling it.
    std::function<void()> _onClose;
    SearchReplaceState* _state = nullptr;
    QLineEdit* _field = nullptr;
    QToolButton* _previous = nullptr;
    QToolButton* _next = nullptr;
    QToolButton* _replace = nullptr;
    QToolButton* _close = nullptr;
    // The widget to refocus on destruction; becomes null by itself if that widget goes first.
    QPointer<QWidget> _previousFocus;
};

/// The find-and-replace panel: tabs "查找" and "替换", options, replace and replace all.
class QuillSearchReplacePanel final : public QDialog {
    Q_OBJECT
public:
    QuillSearchReplacePanel(RichTextController* controller, const QString& initialFind,
                            QWidget* parent = nullptr);
    ~QuillSearchReplacePanel() override;

    [[nodiscard]] SearchReplaceState* state() const { return _state; }
    [[nodiscard]] QLineEdit* findField() const { return _find; }
    [[nodiscard]] QLineEdit* replaceField() const { return _replaceText; }
    [[nodiscard]] QCheckBox* caseBox() const { return _case; }
    [[nodiscard]] QCheckBox* wholeWordBox() const { return _whole; }
    // This button and the single replace are hidden on the "查找" tab, though updateButtons() keeps
    // setting their enabled state there.
    [[nodiscard]] QPushButton* replaceAllButton() const { return _replaceAll; }
    [[nodiscard]] QPushButton* replaceButton() const { return _replaceOne; }
    [[nodiscard]] QPushButton* previousButton() const { return _previous; }
    [[nodiscard]] QPushButton* nextButton() const { return _next; }
    void showTab(bool replaceTab);

private:
    void updateButtons();

    QPointer<RichTextController> _controller;
    SearchReplaceState* _state = nullptr;
    QPushButton* _findTab = nullptr;
    QPushButton* _replaceTab = nullptr;
    // Holds the label as well as the field, so hiding it removes the whole line.
    QWidget* _replaceRow = nullptr;
    QLineEdit* _find = nullptr;
    QLineEdit* _replaceText = nullptr;
    QCheckBox* _case = nullptr;
    QCheckBox* _whole = nullptr;
    QPushButton* _replaceAll = nullptr;
    QPushButton* _replaceOne = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _next = nullptr;
    // Kept as a member because the delayed focus in showTab() reads it after the call has
    // returned.
    bool _replaceTabShown = true;
};

/// Opens the panel as a modal dialog (nothing for a read-only controller); returns when it closes.
void showQuillSearchReplacePanelDialog(QWidget* parent, RichTextController* controller,
                                       const QString& initialFind);

}  // namespace vorlen::editor
