#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

#include "notes/ui/card_media_blocks.h"
#include "settings/recycle_content_controller.h"

namespace vorlen::controls {
class PopupMenuOverlay;
}

namespace vorlen::settings::ui {

/// The notes of one recycle-page list as rows of a model (the controller's list, first on top).
class RecycleListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit RecycleListModel(RecycleContentController& controller, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const ContentBean* noteAt(int row) const;

private:
    QPointer<RecycleContentController> _controller;
};

/// Paints one note row: its creation time and menu mark, its text (three lines at most), a
/// line naming its media, a voice note's body (or, without the voice bodies, a play mark with
/// the remaining time), and its records.
class RecycleRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kHeader = 28;
    static constexpr int kLine = 20;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;

    /// `voiceBodies` (may be null) outlives the delegate.
    RecycleRowDelegate(RecycleContentController& controller, notes::ui::CardMediaBlocks* voiceBodies,
                       QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// Where a row's menu mark and play mark lie within its rectangle.
    [[nodiscard]] static QRect menuRect(const QRect& row);
    [[nodiscard]] static QRect playRect(const QRect& row);
    /// The text a row shows for a note (its plain text, with a line for its media); a voice note
    /// shows its transcript beside its body unless the reader hid it there.
    [[nodiscard]] QString textOf(const ContentBean& note) const;
    [[nodiscard]] static QString bodyText(const ContentBean& note);
    [[nodiscard]] static bool isVoice(const ContentBean& note);
    /// Where a voice note's body lies within its row (empty without the voice bodies).
    [[nodiscard]] QRect voiceRect(const QRect& row, const ContentBean& note, const QFont& font) const;

private:
    QPointer<RecycleContentController> _controller;
    notes::ui::CardMediaBlocks* _voice = nullptr;
};

/// The painted list of one recycle-page tab: right-click or the menu mark opens the row's two
/// operations, the play mark plays a voice note.
class RecycleListView final : public QListView {
    Q_OBJECT

public:
    RecycleListView(RecycleContentController& controller,
                    std::unique_ptr<notes::ui::CardMediaBlocks> voiceBodies = nullptr,
                    QWidget* parent = nullptr);
    ~RecycleListView() override;

    [[nodiscard]] RecycleListModel* listModel() const { return _model; }
    [[nodiscard]] RecycleRowDelegate* rowDelegate() const { return _delegate; }
    /// The rectangle of row `row` in the viewport.
    [[nodiscard]] QRect rowRect(int row) const;
    /// Opens the context menu of row `row` at a viewport point (a right click).
    void openMenu(int row, QPoint viewportPos);
    /// Opens the shared drop menu of row `row` under its menu mark (a click on the mark).
    void openDropMenu(int row);
    /// The open drop menu, if any.
    [[nodiscard]] controls::PopupMenuOverlay* dropMenu() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<RecycleContentController> _controller;
    std::unique_ptr<notes::ui::CardMediaBlocks> _voice;
    RecycleListModel* _model = nullptr;
    RecycleRowDelegate* _delegate = nullptr;
    QPointer<controls::PopupMenuOverlay> _menu;
};

}  // namespace vorlen::settings::ui
