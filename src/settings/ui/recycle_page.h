#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "foundation/enums.h"
#include "settings/recycle_content_controller.h"
#include "settings/ui/recycle_list_view.h"

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vorlen {
class EmptyView;
}

namespace vorlen::settings::ui {

/// What the recycle page takes from the window.
struct RecyclePageDeps {
    /// Makes and registers the controller of one list (its owner is the list's body).
    std::function<RecycleContentController*(ArchivePageEnum type, QObject* owner)> makeController;
    /// The local count of a list when the page opens.
    std::function<int(ArchivePageEnum type)> initialCount;
    /// The voice bodies of a list's voice and audio notes, playing through its controller; a
    /// drawn play mark without them.
    std::function<std::unique_ptr<notes::ui::CardMediaBlocks>(RecycleContentController& controller)>
        voiceBodies;
};

/// The archive and recycle-bin main page: two tabs with their counts over the list of the
/// selected one. Switching tabs replaces the list and its controller.
class RecyclePage final : public QWidget {
    Q_OBJECT

public:
    explicit RecyclePage(RecyclePageDeps deps, QWidget* parent = nullptr);

    [[nodiscard]] ArchivePageEnum selected() const { return _selected; }
    [[nodiscard]] QPushButton* tab(ArchivePageEnum type) const;
    [[nodiscard]] int count(ArchivePageEnum type) const;
    /// The shown list's controller and view.
    [[nodiscard]] RecycleContentController* controller() const { return _controller.data(); }
    [[nodiscard]] RecycleListView* list() const { return _list.data(); }
    void select(ArchivePageEnum type);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refreshTabs();
    void buildBody();

    RecyclePageDeps _deps;
    ArchivePageEnum _selected = ArchivePageEnum::recycle;
    int _recycleCount = 0;
    int _archiveCount = 0;
    QPushButton* _archiveTab = nullptr;
    QPushButton* _recycleTab = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _body;
    QPointer<RecycleContentController> _controller;
    QPointer<RecycleListView> _list;
};

}  // namespace vorlen::settings::ui
