#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QToolButton;

namespace vorlen::discovery::ui {

class CoverImages;

/// The symbol picker: a panel over a transparent layer that covers the window, placed beside
/// its anchor (the editor's symbol row) and placed again whenever the window is resized. A tap
/// on a symbol reports it ("" for the one already chosen), a tap outside the panel or a lost
/// anchor reports nothing; either way it closes.
class SelectSymbolBottomSheet final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 8;
    static constexpr int kSpacing = 8;
    static constexpr int kInset = 16;
    using Selected = std::function<void(const std::optional<QString>&)>;

    /// Shows the picker in `window`; `onSelected` runs once, when it closes by itself.
    static SelectSymbolBottomSheet* showAttached(QWidget* window, const QStringList& symbols, QWidget* anchor,
                                                 const QString& selected, CoverImages* images,
                                                 Selected onSelected);

    [[nodiscard]] QWidget* panel() const { return _panel; }
    [[nodiscard]] const QList<QToolButton*>& cells() const { return _cells; }
    [[nodiscard]] QScrollArea* grid() const { return _scroll; }
    [[nodiscard]] const QString& selectedSymbol() const { return _selected; }
    /// Closes without a result (the opener closes it).
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SelectSymbolBottomSheet(QWidget* window, const QStringList& symbols, QWidget* anchor,
                            const QString& selected, CoverImages* images, Selected onSelected);
    void place();
    void finish(const std::optional<QString>& result);
    void paintCells();
    void scrollToSelection();

    QStringList _symbols;
    QPointer<QWidget> _anchor;
    QString _selected;
    QPointer<CoverImages> _images;
    Selected _onSelected;
    QWidget* _panel = nullptr;
    QScrollArea* _scroll = nullptr;
    QList<QToolButton*> _cells;
    bool _scrolled = false;
    bool _done = false;
};

}  // namespace vorlen::discovery::ui
