#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <optional>

#include "models/tag_list.h"

class QVariantAnimation;

namespace vorlen {
class ToastNotifier;
namespace controls {
class PopupMenuOverlay;
class PaintedTooltip;
}  // namespace controls
namespace notes {
class ContentController;
}
}  // namespace vorlen

namespace vorlen::tags {

class TagBatchController;
class TagEditController;
class TagRowOperations;

/// What the tag section works with.
struct TagSectionDeps {
    notes::ContentController& page;
    TagEditController& edit;
    TagBatchController& batch;
    /// The host's pin and single delete (the left panel's).
    TagRowOperations& rows;
    ToastNotifier* toasts = nullptr;
};

/// The tag block of the left panel: the header ("全部标签", batch and add buttons, or the batch
/// bar with "取消", "合并" and "删除"), then one row per tag of the notes page's tag list with
/// its count, its menu while hovered, and its check mark in batch mode. Painted rows, no widget
/// per row; pop-ups and dialogs open over the window.
class TagSectionView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 36;
    static constexpr int kBatchHeaderHeight = 48;
    static constexpr int kRowHeight = 40;
    static constexpr int kRowGap = 4;
    static constexpr int kIconBox = 24;

    explicit TagSectionView(TagSectionDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] bool expanded() const { return _expanded; }
    [[nodiscard]] bool batchMode() const { return _batchMode; }
    /// The ticked tags' names, in ticking order.
    [[nodiscard]] QStringList selection() const;
    /// The names of the shown rows, in order.
    [[nodiscard]] QStringList shownNames() const;
    /// The count the row of tag `name` shows; none without such a row.
    [[nodiscard]] std::optional<qint64> shownCount(const QString& name) const;

    // Hit boxes in this view's coordinates (empty when not shown).
    [[nodiscard]] QRect titleRect() const;
    [[nodiscard]] QRect batchButtonRect() const;
    [[nodiscard]] QRect addButtonRect() const;
    [[nodiscard]] QRect cancelRect() const;
    [[nodiscard]] QRect mergeRect() const;
    [[nodiscard]] QRect deleteRect() const;
    [[nodiscard]] QRect rowRect(const QString& name) const;
    [[nodiscard]] QRect menuButtonRect(const QString& name) const;
    /// The open pop-up menu (a tag's entries or the batch delete choice), if any.
    [[nodiscard]] controls::PopupMenuOverlay* openMenu() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool mergeEnabled() const { return _selection.size() >= 2; }
    [[nodiscard]] bool deleteEnabled() const { return !_selection.isEmpty(); }
    /// The header arrow's turn: 0 expanded, 1 collapsed (animated over 300 ms).
    [[nodiscard]] double arrowTurn() const { return _arrowTurn; }
    /// Tests and screenshots turn the arrow animation off.
    static void setAnimationsEnabled(bool on);
    /// The shared hover bubble of the header's buttons and the rows' menu buttons.
    [[nodiscard]] controls::PaintedTooltip* tooltip() const { return _tooltip; }

Q_SIGNALS:
    /// The notes of a tag are to be moved: the host opens the move-to-folder dialog.
    void moveToFolderRequested(const QStringList& uniqueIds, const QString& tagName);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Row {
        TagList tag;
        QRect rect;
    };
    void rebuild();
    void setBatchMode(bool on);
    void toggle(const TagList& tag);
    void clickRow(const Row& row);
    void openTagMenu(const Row& row);
    void openDeleteMenu();
    void chooseEntry(const TagList& tag, const QString& value);
    void confirm(const QString& title, const QString& content, std::function<void()> onConfirm);
    void openRename(const TagList& tag);
    void openAdd();
    void openMerge();
    void runBatchDelete(const QString& entry);
    [[nodiscard]] bool isHighlighted(const TagList& tag) const;
    [[nodiscard]] const Row* rowAt(const QPoint& pos) const;
    [[nodiscard]] int headerHeight() const { return _batchMode ? kBatchHeaderHeight : kHeaderHeight; }
    void paintHeader(QPainter& p) const;
    void paintRow(QPainter& p, const Row& row) const;
    void updateTooltip(const QPoint& pos);

    TagSectionDeps _deps;
    QVector<Row> _rows;
    QList<TagList> _selection;
    QString _hovered;
    bool _expanded = true;
    bool _batchMode = false;
    QPointer<controls::PopupMenuOverlay> _menu;
    double _arrowTurn = 0.0;
    QPointer<QVariantAnimation> _arrowAnimation;
    controls::PaintedTooltip* _tooltip = nullptr;
};

}  // namespace vorlen::tags
