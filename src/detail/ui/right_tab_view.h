#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "detail/ui/append_records_tab.h"
#include "notes/ui/note_list_view.h"

class QPushButton;
class QStackedWidget;

namespace vorlen::detail {
class RightTabViewController;
}

namespace vorlen::detail::ui {

class TemplateTab;
class DetailTabButton;
class RelatedNotesTab;

/// The right pane: the bar of four tabs with their badges over the four views, each kept alive
/// while another is shown. Without a controller it shows nothing.
class RightTabView final : public QWidget {
    Q_OBJECT
public:
    /// Makes the chat tab's view under `parent` (null: the tab stays empty).
    using ChatFactory = std::function<QWidget*(QWidget* parent)>;

    explicit RightTabView(RightTabViewController* controller,
                          std::optional<notes::ui::NoteListViewDeps> list = std::nullopt,
                          QWidget* parent = nullptr, ChatFactory chat = {},
                          AppendEditorFactory appendEditor = {});

    [[nodiscard]] RightTabViewController* controller() const { return _controller; }
    [[nodiscard]] QPushButton* tabButton(int index) const;
    /// The count the tab's badge box shows; none when it shows no badge.
    [[nodiscard]] std::optional<qint64> tabBadge(int index) const;
    [[nodiscard]] AppendRecordsTab* appendTab() const { return _appends; }
    [[nodiscard]] TemplateTab* templateTab() const { return _templates; }
    [[nodiscard]] RelatedNotesTab* relatedTab() const { return _related; }
    /// The chat tab's view once it has shown, else null.
    [[nodiscard]] QWidget* chatView() const { return _chat; }

private:
    void syncBar();

    QPointer<RightTabViewController> _controller;
    QList<DetailTabButton*> _tabs;
    QStackedWidget* _pages = nullptr;
    AppendRecordsTab* _appends = nullptr;
    TemplateTab* _templates = nullptr;
    RelatedNotesTab* _related = nullptr;
    ChatFactory _chatFactory;
    QPointer<QWidget> _chat;
};

}  // namespace vorlen::detail::ui
