#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "detail/mind_map_tree.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

class MindMapGraphView;

/// Starts the PNG export of a note's map (note id, tree); the window's coordinator.
using MindMapExportStarter =
    std::function<void(const QString& noteId, std::shared_ptr<const MindMapTreeNode> root)>;

/// The "思维导图" tab: the generate invitation, the waiting view, the failure view with its retry,
/// or the map with its toolbar over the graph or the outline. Which shows follows the controller.
class MindMapTab final : public QWidget {
    Q_OBJECT

public:
    enum class View { generate, waiting, failure, map };

    MindMapTab(NoteDetailLogic* logic, MindMapExportStarter exportImage, QWidget* parent = nullptr);

    [[nodiscard]] View currentView() const { return _view; }
    [[nodiscard]] int viewMode() const { return _mode; }  // 0 graph, 1 outline
    [[nodiscard]] MindMapGraphView* graphView() const { return _graph; }
    void setViewMode(int mode);

private:
    void sync();
    void showMap();
    void syncToolbar();
    void openEditor(const MindMapTreeNode& node);
    void confirmRegenerate();
    void copyOutline();
    void startExport();
    QWidget* buildGenerateView();
    QWidget* buildWaitingView();
    QWidget* buildFailureView();
    QWidget* buildMapView();

    QPointer<NoteDetailLogic> _logic;
    MindMapExportStarter _export;
    View _view = View::generate;
    int _mode = 0;
    bool _threeLevelFolded = true;
    bool _generatingReported = false;
    QStackedWidget* _stack = nullptr;
    QLabel* _generateMessage = nullptr;
    QLabel* _errorMessage = nullptr;
    QStackedWidget* _content = nullptr;
    QTextEdit* _outline = nullptr;
    MindMapGraphView* _graph = nullptr;
    QPushButton* _graphPill = nullptr;
    QPushButton* _outlinePill = nullptr;
    QPushButton* _foldChip = nullptr;
    QPushButton* _copyChip = nullptr;
    QPushButton* _regenerateChip = nullptr;
    std::shared_ptr<const MindMapTreeNode> _shownRoot;
};

}  // namespace vorlen::detail::ui
