#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace vorlen {
class FolderDragDropController;
class FolderSectionController;
class KeyValueStore;
class ToastNotifier;
namespace notes {
class ContentController;
}
}  // namespace vorlen

namespace vorlen::left_panel {

class ContentLeftController;
class LeftPanelState;

/// The three menu rows "全部", "待办" and "收藏" with their counts; the row of the page's current
/// filter is selected. Repaints on its own when the counts or the filter change.
class MenuRowsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 40;

    MenuRowsView(notes::ContentController& page, ContentLeftController& counts, QWidget* parent = nullptr);
    /// The row box of "全部" (0), "待办" (1), "收藏" (2).
    [[nodiscard]] QRect rowRect(int index) const;
    /// The count a row shows.
    [[nodiscard]] qint64 countOf(int index) const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    notes::ContentController& _page;
    ContentLeftController& _counts;
};

/// The strip at the panel's right edge that resizes it.
class ResizeHandle final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 6;
    explicit ResizeHandle(LeftPanelState& state, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    LeftPanelState& _state;
    std::optional<double> _lastX;
};

/// What the folder section of the panel needs; the panel shows no folders without it.
struct LeftPanelFolders {
    FolderSectionController& section;
    FolderDragDropController& drag;
    KeyValueStore& store;
    ToastNotifier* toasts = nullptr;
};

/// The left panel of the notes page: the search slot, then a scrolling column with the menu
/// rows, the folder section and the tag section; the resize handle at its right edge while it
/// is expanded. Collapsing slides it closed (200 ms, none while animations are off).
class LeftPanelView final : public QWidget {
    Q_OBJECT

public:
    LeftPanelView(LeftPanelState& state, ContentLeftController& counts, notes::ContentController& page,
                  std::optional<LeftPanelFolders> folders, QWidget* tagSection, QWidget* parent = nullptr);

    /// The search box widget goes here (a placeholder until one is set); the panel owns it.
    void setSearchWidget(QWidget* search);
    /// Tests and screenshots turn the slide off.
    static void setAnimationsEnabled(bool on);

    [[nodiscard]] MenuRowsView* menuRows() const { return _menu; }
    [[nodiscard]] ResizeHandle* handle() const { return _handle; }
    [[nodiscard]] QWidget* body() const { return _body; }
    [[nodiscard]] QWidget* folderSection() const { return _folders; }
    [[nodiscard]] QWidget* searchSlot() const { return _search; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyState();
    void openMoveDialog(const QStringList& uniqueIds, const QString& tagName);

    LeftPanelState& _state;
    notes::ContentController& _page;
    std::optional<LeftPanelFolders> _folderDeps;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _search = nullptr;
    MenuRowsView* _menu = nullptr;
    QWidget* _folders = nullptr;
    ResizeHandle* _handle = nullptr;
    QPointer<QWidget> _watchedWindow;
    QPointer<QPropertyAnimation> _slide;
};

}  // namespace vorlen::left_panel
