/*
 * Shows a note's mind map tab as one of four pages (generate, waiting, failure, map), chosen by
 * sync() from the state of the logic object at the start and on each change signal. The map page
 * holds a graph or a text outline, depending on _mode, and showMap() fills the one in use. It also
 * keeps the displayed tree in _shownRoot, which the toolbar, copying and export read. Buttons only
 * ask the logic object for work; the page itself changes through sync(), which needs all four
 * pages to be built first.
 */
#include "detail/ui/mind_map_tab.h"
#include "foundation/outside_markdown_document.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/decorative_controls.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/mind_map_graph_view.h"
#include "detail/ui/mind_map_node_edit_dialog.h"
#include "detail/ui/mind_map_waiting_picture.h"
#include "foundation/dialog_presenter.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

// The result is dropped, so callers neither wait for the report nor learn whether it went through.
void report(PointActionType type) {
    (void)UserActionManager::instance().sendOldAction(type);
}

QPushButton* chip(const QString& text, const QString& name, QWidget* parent, const QString& icon = {}) {
    const Theme& theme = Theme::current();
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // The tooltip is a copy of the text at this moment; whoever changes the text later must set it
    // again, as syncToolbar() does for the fold chip.
    b->setToolTip(plainToolTip(text));
    if (!icon.isEmpty()) {
        b->setIcon(QIcon(icon));
        b->setIconSize(QSize(14, 14));
    }
    // One argument fills both places marked %1, so the text and the border share the colour.
    b->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:1px solid %1;border-radius:12px;padding:3px 10px;"
                       "background:transparent;}")
            .arg(theme.colors.brandGreen.name()));
    return b;
}

QLabel* label(const QString& text, const QString& name, QWidget* parent) {
    auto* l = plainLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

/// The outline view: one text, indented by depth, headings bold in their sizes.
QString outlineHtml(const MindMapTreeNode& root) {
    QString html = QStringLiteral("<div style=\"line-height:180%;color:") +
                   Theme::css(Theme::current().colors.primaryText) + QStringLiteral(";\">");
    for (const MindMapOutlineLine& line : mindMapOutlineLines(root)) {
        // Indexed by heading level, with 0 for body text: level 1 gives 17, level 3 gives 15.8.
        // Level 4 has the body's size of 15 and stands out by weight alone. The level must lie
        // within 0 to 4.
        static const double sizes[] = {15, 17, 16.2, 15.8, 15};
        const int header = line.header.value_or(0);
        // Escaping comes before the spaces are replaced, or the ampersand of each "&nbsp;" would
        // be escaped as well: "a <b" becomes "a &lt;b", then "a&nbsp;&lt;b". HTML folds runs of
        // plain spaces into one, which would lose an indent made of them.
        QString text = line.text.toHtmlEscaped();
        text.replace(u' ', QStringLiteral("&nbsp;"));
        // The title is filled in last, so a "%1" typed into it is not taken for a placeholder.
        html += QStringLiteral("<p style=\"margin:0;font-size:%1px;font-weight:%2;\">%3</p>")
                    .arg(sizes[header])
                    .arg(header ? 700 : 400)
                    .arg(text);
    }
    return html + QStringLiteral("</div>");
}

/// A free coroutine, so that its state never lives in a lambda's captures.
QCoro::Task<std::optional<QString>> submitEdit(QPointer<NoteDetailLogic> logic, MindMapTreeNode node,
                                               QString title) {
    // With the logic object gone, the message returned here becomes the dialog's toast, and the
    // dialog stays open.
    if (!logic) {
        co_return QStringLiteral("修改失败，请稍后重试");
    }
    auto editing = logic->editMindMapNode(std::move(node), std::move(title));
    co_return co_await editing;
}

/// Pointer presses on the outline mark the graph area as in use, as the graph does.
class PointerWatch final : public QObject {
public:
    PointerWatch(NoteDetailLogic* logic, QObject* parent) : QObject(parent), _logic(logic) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_logic && event->type() == QEvent::MouseButtonPress) {
            _logic->setMindMapGraphActive(true);
        } else if (_logic && event->type() == QEvent::MouseButtonRelease) {
            _logic->resetMindMapGraphInteraction();
        }
        // The events are only watched: the base class answers false, so the outline still receives
        // them and text can be selected.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<NoteDetailLogic> _logic;
};

}  // namespace

MindMapTab::MindMapTab(NoteDetailLogic* logic, MindMapExportStarter exportImage, QWidget* parent)
    : QWidget(parent), _logic(logic), _export(std::move(exportImage)) {
    setObjectName(QStringLiteral("mindMapTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    column->addWidget(_stack);
    // sync() uses the View value directly as the index of the page, so the order generate,
    // waiting, failure, map must match the order of that enum.
    _stack->addWidget(buildGenerateView());
    _stack->addWidget(buildWaitingView());
    _stack->addWidget(buildFailureView());
    _stack->addWidget(buildMapView());
    if (_logic) {
        connect(_logic, &NoteDetailLogic::mindMapChanged, this, &MindMapTab::sync);
    }
    // Sets the first page without waiting for a signal. With no logic object it returns at once,
    // and the stack stays on the page added first, the generate page.
    sync();
}

QWidget* MindMapTab::buildGenerateView() {
    const Theme& theme = Theme::current();
    auto* scroll = new QScrollArea(_stack);
    scroll->setObjectName(QStringLiteral("mindMapGenerateView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    auto* card = new QWidget(body);
    card->setObjectName(QStringLiteral("mindMapGenerateCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps this background to the card itself; a bare rule would pass to the
    // labels inside it.
    card->setStyleSheet(QStringLiteral("#mindMapGenerateCard{background:%1;border-radius:12px;}")
                            .arg(theme.colors.paleGreen.name()));
    auto* cardColumn = new QVBoxLayout(card);
    QLabel* title =
        label(QStringLiteral("将知识整理成思维导图"), QStringLiteral("mindMapGenerateTitle"), card);
    title->setFont(theme.font(theme.fonts.title, true));
    cardColumn->addWidget(title);
    cardColumn->addWidget(label(QStringLiteral("AI 自动分析笔记内容，生成清晰的知识结构"), QString(), card));
    auto* picture = plainLabel(card);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QIcon(QStringLiteral(":/assets/images/mind_map_tree.svg")).pixmap(96, 96));
    cardColumn->addWidget(picture);
    column->addWidget(card);
    // Created empty; sync() fills it and hides it while there is no error text.
    _generateMessage = label(QString(), QStringLiteral("mindMapGenerateMessage"), body);
    _generateMessage->setAlignment(Qt::AlignCenter);
    _generateMessage->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.dangerRed.name()));
    column->addWidget(_generateMessage);
    auto* button = new QPushButton(QStringLiteral("生成思维导图"), body);
    button->setObjectName(QStringLiteral("mindMapGenerateButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:8px;padding:8px 24px;}")
            .arg(theme.colors.brandGreen.name(), Theme::css(theme.colors.onDark)));
    connect(button, &QPushButton::clicked, this, [this] {
        if (!_logic) {
            return;
        }
        // The action is reported only when a generation is really asked for; a note with too
        // little content gets just the toast.
        if (_logic->canGenerateMindMapByContent()) {
            (void)UserActionManager::instance().sendAction(QStringLiteral("1135"));
            (void)_logic->generateMindMap();
        } else {
            ToastUtil::showToast(QStringLiteral("笔记正文不足以生成思维导图"));
        }
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
    QLabel* foot = label(QStringLiteral("思维导图生成需要消耗一定 AI 算力"), QString(), body);
    foot->setAlignment(Qt::AlignCenter);
    foot->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(theme.colors.tertiaryText.name()));
    column->addWidget(foot);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget* MindMapTab::buildWaitingView() {
    auto* page = new QWidget(_stack);
    page->setObjectName(QStringLiteral("mindMapWaitingView"));
    auto* column = new QVBoxLayout(page);
    // Spare height is shared 1 to 2 with the stretch at the end, so the block sits above the
    // middle: of 300 spare pixels, 100 go above it and 200 below.
    column->addStretch(1);
    QLabel* text = label(QStringLiteral("思维导图努力生成中～\n您无需停留在此页面，可随时返回查看生成结果"),
                         QStringLiteral("mindMapWaitingText"), page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(16);
    column->addWidget(new MindMapWaitingPicture(page), 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

QWidget* MindMapTab::buildFailureView() {
    auto* page = new QWidget(_stack);
    page->setObjectName(QStringLiteral("mindMapErrorView"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* icon = plainLabel(page);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/assets/images/mind_map_tree.svg")).pixmap(48, 48));
    column->addWidget(icon);
    // Its text comes from sync(), which writes the same message here and on the generate page.
    _errorMessage = label(QString(), QStringLiteral("mindMapErrorMessage"), page);
    _errorMessage->setAlignment(Qt::AlignCenter);
    column->addWidget(_errorMessage);
    auto* retry = new QPushButton(QStringLiteral("点击重试"), page);
    retry->setObjectName(QStringLiteral("mindMapRetryButton"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::current().colors.brandGreen.name()));
    connect(retry, &QPushButton::clicked, this, [this] {
        report(PointActionType::ptaNoteDetailMindMapErrorRetryClick);
        if (_logic) {
            (void)_logic->retryMindMap();
        }
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return page;
}

// Builds the toolbar and an inner stack that holds only the outline at first. The graph is missing
// here because showMap() creates it when needed and setViewMode() deletes it, so handlers must
// expect a null _graph.
QWidget* MindMapTab::buildMapView() {
    const Theme& theme = Theme::current();
    auto* page = new QWidget(_stack);
    page->setObjectName(QStringLiteral("mindMapView"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(12, 8, 12, 8);
    // Locals are captured by reference, so this helper may only be called inside this function.
    // The click handler outlives it and therefore holds its own copy of mode.
    auto pill = [&](const QString& text, const QString& name, int mode) {
        auto* b = new QPushButton(text, page);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        // A click on the pill already chosen unchecks it first; setViewMode() ends in
        // syncToolbar() on either path, which checks it again.
        b->setCheckable(true);
        b->setStyleSheet(
            QStringLiteral("QPushButton{border-radius:12px;padding:3px 12px;background:%1;color:%2;}"
                           "QPushButton:checked{background:%3;color:%4;}")
                .arg(theme.colors.buttonBar.name(), theme.colors.secondaryText.name(),
                     theme.colors.brandGreen.name(), Theme::css(theme.colors.onDark)));
        connect(b, &QPushButton::clicked, this, [this, mode] { setViewMode(mode); });
        toolbar->addWidget(b);
        return b;
    };
    _graphPill = pill(QStringLiteral("导图"), QStringLiteral("mindMapGraphPill"), 0);
    _outlinePill = pill(QStringLiteral("大纲"), QStringLiteral("mindMapOutlinePill"), 1);
    toolbar->addStretch(1);
    _foldChip = chip(QStringLiteral("一键折叠"), QStringLiteral("mindMapFoldChip"), page);
    // _threeLevelFolded follows the graph's foldStateChanged signal, so the report goes out before
    // the toggle, while the flag still tells the state the user clicked in.
    connect(_foldChip, &QPushButton::clicked, this, [this] {
        (void)UserActionManager::instance().sendAction(_threeLevelFolded ? QStringLiteral("0987")
                                                                         : QStringLiteral("0986"));
        if (_graph) {
            _graph->toggleThreeLevelFold();
        }
    });
    toolbar->addWidget(_foldChip);
    _copyChip = chip(QStringLiteral("复制"), QStringLiteral("mindMapCopyChip"), page);
    connect(_copyChip, &QPushButton::clicked, this, &MindMapTab::copyOutline);
    toolbar->addWidget(_copyChip);
    _regenerateChip = chip(QStringLiteral("重新生成"), QStringLiteral("mindMapRegenerateChip"), page,
                           QStringLiteral(":/assets/svg/ic_mind_map_reset.svg"));
    connect(_regenerateChip, &QPushButton::clicked, this, &MindMapTab::confirmRegenerate);
    toolbar->addWidget(_regenerateChip);
    column->addLayout(toolbar);
    _content = new QStackedWidget(page);
    _outline = new QTextEdit(_content);
    _outline->setObjectName(QStringLiteral("mindMapOutline"));
    _outline->setReadOnly(true);
    _outline->setFrameShape(QFrame::NoFrame);
    _outline->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _outline->document()->setDocumentMargin(12);
    // Mouse events of a scrolling widget arrive at its viewport, so the filter sits there. The
    // watch is a child of the outline and is deleted with it.
    _outline->viewport()->installEventFilter(new PointerWatch(_logic, _outline));
    _content->addWidget(_outline);
    column->addWidget(_content, 1);
    return page;
}

void MindMapTab::sync() {
    if (!_logic) {
        return;
    }
    const MindMapLocalStatus status = _logic->mindMapStatus();
    // The order of the tests decides: not started comes before all else, a running generation
    // before an error, and an error before a tree. A tree together with an error message therefore
    // shows the failure page. If nothing matches, the generate page remains.
    View next = View::generate;
    if (status == MindMapLocalStatus::notStarted) {
        next = View::generate;
    } else if (status == MindMapLocalStatus::generating || _logic->isMindMapGenerating()) {
        next = View::waiting;
    } else if (status == MindMapLocalStatus::failed || !_logic->mindMapErrorMessage().isEmpty()) {
        next = View::failure;
    } else if (_logic->mindMapRoot()) {
        next = View::map;
    }
    _view = next;
    // One report for each stay on the waiting page, however many change signals arrive: waiting,
    // waiting, failure, waiting sends two. The timer sends it after this call has returned, and
    // not at all if the tab is destroyed before.
    if (next != View::waiting) {
        _generatingReported = false;
    } else if (!_generatingReported) {
        _generatingReported = true;
        QTimer::singleShot(0, this, [] { report(PointActionType::ptaNoteDetailMindMapGeneratingShow); });
    }
    // The generate page needs the message too, since a status of not started wins over an error
    // text above.
    _generateMessage->setText(_logic->mindMapErrorMessage());
    _generateMessage->setVisible(!_logic->mindMapErrorMessage().isEmpty());
    _errorMessage->setText(_logic->mindMapErrorMessage());
    _stack->setCurrentIndex(static_cast<int>(next));
    if (next == View::map) {
        showMap();
    }
}

// Needs a tree in the logic object: sync() chooses the map page only when there is one, and
// setViewMode() relies on the _view it left.
void MindMapTab::showMap() {
    const std::shared_ptr<const MindMapTreeNode> root = _logic->mindMapRoot();
    if (_mode == 0) {
        // Root id, node count and greatest depth stand for the shape. A title edit changes none of
        // them, so the view is kept; one added node changes the count and leads to a new view. The
        // test of _graph comes first because there may be none yet.
        const bool sameShape = _graph && _graph->scene().root()->id == root->id &&
                               _graph->scene().root()->subtreeNodeCount() == root->subtreeNodeCount() &&
                               _graph->scene().root()->maxDepthFromHere() == root->maxDepthFromHere();
        if (sameShape) {
            _graph->setRoot(root);
        } else {
            // Does nothing when there is no graph. A deleted widget leaves the stack by itself, so
            // no old page remains in _content.
            delete _graph;
            _graph = new MindMapGraphView(_logic, root, _content);
            connect(_graph, &MindMapGraphView::foldStateChanged, this, [this](bool folded) {
                _threeLevelFolded = folded;
                syncToolbar();
            });
            connect(_graph, &MindMapGraphView::editRequested, this, &MindMapTab::openEditor);
            connect(_graph, &MindMapGraphView::exportRequested, this, &MindMapTab::startExport);
            _content->addWidget(_graph);
            // Read directly, because a fold signal sent while the view was being built would have
            // come before the connection above.
            _threeLevelFolded = _graph->isThreeLevelFolded();
        }
        _content->setCurrentWidget(_graph);
    } else {
        // Titles come from the service: a document of the outside type, made anew for each tree.
        auto* outline = new OutsideMarkdownDocument(_outline);
        outline->setDocumentMargin(12);
        outline->setOutsideHtml(outlineHtml(*root));
        // The first document belongs to the text control, which deletes it itself.
        QTextDocument* earlier = _outline->document()->parent() == _outline ? _outline->document() : nullptr;
        _outline->setDocument(outline);
        // Deleted only after the swap, as the text edit uses it until then. Documents made here
        // are children of _outline and would otherwise pile up with each new tree. The first time
        // the pointer is null and nothing happens.
        delete earlier;
        _content->setCurrentWidget(_outline);
    }
    // Sharing ownership keeps this tree alive for copying and export even if the logic object
    // moves on to another. It is set before syncToolbar(), which reads its depth.
    _shownRoot = root;
    syncToolbar();
}

void MindMapTab::syncToolbar() {
    _graphPill->setChecked(_mode == 0);
    _outlinePill->setChecked(_mode == 1);
    // A depth value of 3 hides the chip and 4 shows it, as the fold leaves three levels visible.
    const bool deep = _shownRoot && _shownRoot->maxDepthFromHere() > 3;
    _foldChip->setVisible(_mode == 0 && deep);
    _foldChip->setText(_threeLevelFolded ? QStringLiteral("一键展示") : QStringLiteral("一键折叠"));
    // chip() copied the tooltip from the first text, so it has to follow the new one here.
    _foldChip->setToolTip(plainToolTip(_foldChip->text()));
    _copyChip->setVisible(_mode == 1);
}

void MindMapTab::setViewMode(int mode) {
    if (mode == 1) {
        report(PointActionType::ptaNoteDetailMindMapSegmentOutlineClick);
        if (_logic) {
            // Clears the mark that the graph is in use before the view that handles the pointer is
            // deleted.
            _logic->resetMindMapGraphInteraction();
        }
        _threeLevelFolded = false;
        // Leaving the graph drops it; coming back builds it anew, fully open.
        delete _graph;
        // showMap() and the button handlers test this pointer; left as it was, they would reach
        // into a deleted view.
        _graph = nullptr;
        QTimer::singleShot(0, this, [] { report(PointActionType::ptaNoteDetailMindMapOutlineShow); });
    } else {
        report(PointActionType::ptaNoteDetailMindMapSegmentGraphClick);
    }
    _mode = mode;
    // Away from the map page only the toolbar changes; the stored mode takes effect when sync()
    // next calls showMap().
    if (_view == View::map) {
        showMap();
    } else {
        syncToolbar();
    }
}

// The callback copies the node, because the reference is only good for this call while the dialog
// stays open longer. It holds a guarded pointer to the logic object, which submitEdit() tests
// before use.
void MindMapTab::openEditor(const MindMapTreeNode& node) {
    QPointer<NoteDetailLogic> logic = _logic;
    auto* dialog = new MindMapNodeEditDialog(
        node, [logic, node](QString title) { return submitEdit(logic, node, std::move(title)); }, this);
    // open() returns at once, so the dialog has to delete itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// The handler captures the guarded logic pointer and not the tab, so it can still run after the
// tab is gone. Both the report and the new generation wait for the confirmation.
void MindMapTab::confirmRegenerate() {
    QPointer<NoteDetailLogic> logic = _logic;
    (void)DialogUtil::showCommonDialog(
        QStringLiteral("重新生成思维导图将再次消耗一定算力，请问是否确认？"),
        [logic] {
            report(PointActionType::ptaNoteDetailMindMapToolbarRefreshClick);
            if (logic) {
                (void)logic->regenerateMindMap();
            }
        },
        QStringLiteral("确认"), QStringLiteral("重新生成"));
}

void MindMapTab::copyOutline() {
    if (!_shownRoot) {
        return;
    }
    // The text is made from the tree, not read from the outline widget, so the HTML's non-breaking
    // spaces don't get into the clipboard. An empty result leaves the clipboard as it was.
    const QString markdown = mindMapOutlineToMarkdown(*_shownRoot);
    if (markdown.isEmpty()) {
        ToastUtil::showToast(QStringLiteral("暂无大纲内容"));
        return;
    }
    QGuiApplication::clipboard()->setText(markdown);
    ToastUtil::showToast(QStringLiteral("已复制大纲全文"));
}

void MindMapTab::startExport() {
    report(PointActionType::ptaNoteDetailMindMapToolbarExportClick);
    QString id;
    if (_logic && _logic->contentBean()) {
        // unique_id is preferred, and id is used when it is unset or empty: an empty unique_id
        // with an id of "42" exports under "42".
        id = _logic->contentBean()->unique_id.value_or(QString());
        if (id.isEmpty()) {
            id = _logic->contentBean()->id.value_or(QString());
        }
    }
    // An id, an export function and a displayed tree are all needed; if one is missing, this
    // returns before the graph's zoom is touched.
    if (id.isEmpty() || !_export || !_shownRoot) {
        ToastUtil::showToast(QStringLiteral("暂时无法导出"));
        return;
    }
    // This changes only what is on screen. The export function receives the id and the shared
    // tree, not the widget or its folds.
    if (_graph) {
        _graph->fitToView();
    }
    _export(id, _shownRoot);
}

}  // namespace vorlen::detail::ui
