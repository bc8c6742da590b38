#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "models/content_bean.h"
#include "notes/ui/note_list_view.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vorlen::detail {
class RelateContentController;
class RightTabViewController;
}  // namespace vorlen::detail

namespace vorlen::detail::ui {

/// The "相关笔记" tab: the switch "隐藏同标签笔记" over the related notes, drawn as the notes
/// list draws cards in the detail pane (hidden ones keep their places), or "暂无数据".
class RelatedNotesTab final : public QWidget {
    Q_OBJECT
public:
    RelatedNotesTab(RightTabViewController* pane, std::optional<notes::ui::NoteListViewDeps> list,
                    QWidget* parent = nullptr);
    ~RelatedNotesTab() override;

    [[nodiscard]] QPushButton* hideSameTagButton() const { return _switch; }
    [[nodiscard]] notes::ui::NoteListView* list() const { return _list; }
    /// The notes the list shows, in order.
    [[nodiscard]] const QList<ContentBean>& shownNotes() const { return _shown; }

private:
    void rebuild();

    QPointer<RightTabViewController> _pane;
    /// The cards' actions: their edit is the detail's related-note edit mode; the others go to
    /// the operations the list was given.
    std::unique_ptr<notes::cards::CardOperations> _operations;
    QPushButton* _switch = nullptr;
    QStackedWidget* _stack = nullptr;
    QLabel* _loading = nullptr;
    QLabel* _empty = nullptr;
    QLabel* _plain = nullptr;
    QPointer<notes::ui::NoteListView> _list;
    QList<ContentBean> _shown;
};

}  // namespace vorlen::detail::ui
