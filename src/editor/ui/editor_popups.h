#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorlen::editor {

class TagHeaper;
class KeyValueAccess;

/// Places a pop-up of `size` next to the caret (window coordinates), kept 8 px inside the window.
[[nodiscard]] QPoint popupPositionInWindow(QWidget* window, QSize size, const QRect& caretInWindow);

/// The window's tag pop-up: recent tags and all tags as chips over the state's highlight. A child
/// of the window, so the editor and the input method keep the focus.
class TagPopupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{380, 200};

    TagPopupView(QWidget* window, KeyValueAccess* store, std::function<QString()> userId);
    ~TagPopupView() override;

    [[nodiscard]] TagHeaper* state() const { return _state; }
    /// Opens (or refreshes) at the caret, given in window coordinates.
    void showAt(const QRect& caretInWindow, const QStringList& tags, const QString& mark,
                std::function<void(const QString&)> onSelected, bool showRecent = true,
                std::function<void()> hideCallback = {});
    /// Chip rectangles of the recent and the all-tags section (for taps and tests).
    [[nodiscard]] QList<QRect> recentChipRects() const { return _recentRects; }
    [[nodiscard]] QList<QRect> tagChipRects() const { return _tagRects; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void relayout();

    TagHeaper* _state = nullptr;
    QList<QRect> _recentRects;
    QList<QRect> _tagRects;
    int _recentLabelY = -1;
    int _allLabelY = -1;
};

/// The window's note-mention pop-up: the notes found for the typed "@" mark, newest first.
class NoteListPopupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{320, 300};
    using Selected = std::function<void(const QString& uniqueId, const QString& title)>;

    explicit NoteListPopupView(QWidget* window);

    /// Opens or refreshes; notes without search text are left out.
    void showAt(const QRect& caretInWindow, const QList<QJsonObject>& notes, Selected onSelected,
                std::function<void()> hideCallback = {});
    void close(bool isClear = false);
    /// Closes unless the pointer is over the pop-up.
    void hide(bool isClear = false);
    [[nodiscard]] bool isShown() const { return isVisible(); }
    [[nodiscard]] int selectedIndex() const { return _selected; }
    [[nodiscard]] const QList<QJsonObject>& notes() const { return _notes; }
    /// Key-down handling; true when the key is taken from the input.
    bool keyDown(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void choose(int index);
    [[nodiscard]] int rowAt(QPoint pos) const;

    QList<QJsonObject> _notes;
    Selected _onSelected;
    std::function<void()> _hideCallback;
    int _selected = 0;
    int _scroll = 0;
    bool _hovering = false;
};

/// Routes Up, Down and Enter (with their repeats) to an open tag or note pop-up before the focused
/// input sees them, and closes both pop-ups on a press outside them. One per application.
class PopupKeyRouter final : public QObject {
    Q_OBJECT
public:
    static PopupKeyRouter& instance();
    void setTagPopup(TagPopupView* popup) { _tag = popup; }
    void setNotePopup(NoteListPopupView* popup) { _note = popup; }
    [[nodiscard]] bool anyShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupKeyRouter();
    bool routeKey(QKeyEvent* key, bool press);

    QPointer<TagPopupView> _tag;
    QPointer<NoteListPopupView> _note;
};

/// The window's emoji pop-up: toggled at its button, kept open while the pointer is over it.
class EmojiHelper final : public QObject {
    Q_OBJECT
public:
    static EmojiHelper& instance();
    /// Shows `panel` above (or below) `button`, 8 px away; a second call closes it.
    void showEmojiToast(QWidget* panel, QWidget* button, bool showOnIconTop = true);
    void hideEmojiToast();
    void hideHoverEmojiToast();
    [[nodiscard]] bool isShown() const { return _panel && _panel->isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _panel;
    bool _hovering = false;
};

}  // namespace vorlen::editor
