/*
 * Builds the detail view of one note: a header row above a split with the tabs on the left and the
 * right pane beside it, and an edit view that takes the split's place. State lives in the
 * NoteDetailLogic: user actions call it, and its signals lead back to the sync methods, which read
 * it again and redraw. rebuildTabs recreates the tab pages and ends with syncTabBar and
 * syncSummary, while syncEditMode opens or closes the editor. The tab pages share one document
 * cache and one selection coordinator by reference, so both must outlive them.
 */
#include "detail/ui/note_detail_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "controls/media/media_local_files.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/custom_keyboard_listener.h"
#include "controls/ui/tooltips.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/chapter_tab.h"
#include "detail/ui/content_text.h"
#include "detail/ui/detail_tab_button.h"
#include "detail/ui/mind_map_tab.h"
#include "detail/ui/note_export_menu.h"
#include "detail/ui/note_header_search_bar.h"
#include "detail/ui/original_text_tab.h"
#include "detail/ui/qa_tab.h"
#include "detail/ui/right_tab_view.h"
#include "detail/ui/summary_progress_tab.h"
#include "detail/ui/summary_tab.h"
#include "detail/ui/summary_text_view.h"
#include "detail/ui/voice_header_card.h"
#include "editor/link_opener.h"
#include "editor/ui/cached_note_documents.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/note_text.h"
#include "notes/cards/card_operations.h"

namespace vorlen::detail::ui {
namespace {

// Used by the layout and by the drag alike; both must subtract the same width for the divider to
// follow the pointer.
constexpr int kDividerWidth = 8;
// Transcript segments added per turn of the event loop: 250 segments take three turns, of 100, 100
// and 50.
constexpr qsizetype kSegmentsPerBatch = 100;

QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Builds the fixed frame once, connects the controller's signals, then pulls the present state.
// The header must be built before the first rebuildTabs and syncEditMode, which use its widgets
// without checking them.
NoteDetailPage::NoteDetailPage(NoteDetailLogic* logic, NoteDetailPageDeps deps, QWidget* parent)
    : QWidget(parent),
      _logic(logic),
      _deps(std::move(deps)),
      _documents(std::make_unique<editor::CachedNoteDocuments>(4)),
      _selection(std::make_unique<controls::ReadOnlySelectionCoordinator>()) {
    setObjectName(QStringLiteral("noteDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#noteDetailPage{background:%1;}")
                      .arg(Theme::current().colors.fieldBackground.name()));
    // Without a controller the page stays an empty background; the methods that can still be
    // called on it check for that.
    if (!_logic) {
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    buildHeader();
    // buildHeader keeps only the slot in a member, so the header row is reached as the slot's
    // parent.
    column->addWidget(_headerSlot->parentWidget());

    // The split has no layout of its own: layoutSplit places the left panel, the divider and the
    // right pane by hand from the ratio.
    _split = new QWidget(this);
    _left = new QWidget(_split);
    _left->setObjectName(QStringLiteral("detailLeftPanel"));
    _left->setAttribute(Qt::WA_StyledBackground);
    _left->setStyleSheet(QStringLiteral("#detailLeftPanel{background:%1;border-radius:12px;}")
                             .arg(Theme::css(Theme::current().colors.surface)));
    auto* leftColumn = new QVBoxLayout(_left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    _tabBar = new QWidget(_left);
    _tabRow = new QHBoxLayout(_tabBar);
    _tabRow->setContentsMargins(6, 4, 6, 0);
    _tabRow->setSpacing(0);
    leftColumn->addWidget(_tabBar);
    auto* tabLine = new QWidget(_left);
    tabLine->setFixedHeight(1);
    tabLine->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::current().colors.divider.name()));
    leftColumn->addWidget(tabLine);
    _pages = new QStackedWidget(_left);
    leftColumn->addWidget(_pages, 1);
    _divider = new QWidget(_split);
    _divider->setObjectName(QStringLiteral("detailDivider"));
    _divider->setCursor(Qt::SplitHCursor);
    // The divider is a plain widget; its drag is handled in this page's eventFilter.
    _divider->installEventFilter(this);
    _right = new QWidget(_split);
    _right->setObjectName(QStringLiteral("rightPane"));
    _right->setAttribute(Qt::WA_StyledBackground);
    _right->setStyleSheet(QStringLiteral("#rightPane{background:%1;border-radius:12px;}")
                              .arg(Theme::css(Theme::current().colors.surface)));
    // Without an API client the right pane stays an empty panel.
    if (_deps.right.api) {
        auto* controller = new RightTabViewController(_deps.right, _logic, this);
        controller->setObjectName(QStringLiteral("rightTabViewController"));
        auto* rightColumn = new QVBoxLayout(_right);
        rightColumn->setContentsMargins(0, 0, 0, 0);
        // The chat is made on its tab's first show: a view never chatted in asks the assistant nothing.
        RightTabView::ChatFactory chat;
        if (_deps.chat) {
            // This may run long after the constructor, so it copies the factory and holds the
            // controller weakly. The note is read at the time of the call, and with no note there
            // is no chat widget.
            chat = [make = _deps.chat, brainstorm = _deps.brainstorm,
                    logic = QPointer<NoteDetailLogic>(_logic)](QWidget* parent) -> QWidget* {
                return logic && logic->contentBean() ? make(*logic->contentBean(), brainstorm, parent)
                                                     : nullptr;
            };
        }
        AppendEditorFactory appendEditor;
        if (_deps.appendEditor) {
            // Follows the same rule as the chat: the current note is read when the editor is asked
            // for, and null is returned without one.
            appendEditor = [make = _deps.appendEditor, logic = QPointer<NoteDetailLogic>(_logic)](
                               std::function<void()> onSent, std::function<void(bool)> onImagesChanged,
                               QWidget* parent) -> QWidget* {
                return logic && logic->contentBean() ? make(*logic->contentBean(), std::move(onSent),
                                                            std::move(onImagesChanged), parent)
                                                     : nullptr;
            };
        }
        _rightView =
            new RightTabView(controller, _deps.list, _right, std::move(chat), std::move(appendEditor));
        rightColumn->addWidget(_rightView);
        // The related notes and the templates load after the page's first frame.
        QTimer::singleShot(0, controller, [controller] { controller->start(); });
    }
    column->addWidget(_split, 1);

    // The note's own editor takes the split's place while an edit mode is on.
    _editView = new QWidget(this);
    _editView->setObjectName(QStringLiteral("noteEditView"));
    auto* editColumn = new QVBoxLayout(_editView);
    editColumn->setContentsMargins(5, 5, 5, 5);
    _editPlaceholder = plainLabel(QStringLiteral("数据加载中..."), _editView);
    _editPlaceholder->setAlignment(Qt::AlignCenter);
    editColumn->addWidget(_editPlaceholder, 1);
    column->addWidget(_editView, 1);
    if (_deps.edit && _deps.edit->paste.newImagePath) {
        // Pictures pasted while an edit view has the focus go to its panel; elsewhere the
        // listener sees no key, so a paste outside the edit modes adds nothing.
        QPointer<NoteDetailPage> self(this);
        new controls::CustomKeyboardListener(_editView, _deps.edit->paste,
                                             [self](const QString& path, QWidget*) {
                                                 // The edit controller is looked up at paste time,
                                                 // because each opened editor gets a new one and
                                                 // there is none between edits.
                                                 if (self && self->_editController && !path.isEmpty()) {
                                                     self->_editController->copyImg(path);
                                                 }
                                             });
    }

    // Both signals lead to the same complete rebuild; a mere change of tab takes the cheaper
    // syncTabBar.
    connect(_logic, &NoteDetailLogic::tabsChanged, this, &NoteDetailPage::rebuildTabs);
    connect(_logic, &NoteDetailLogic::rebuild, this, &NoteDetailPage::rebuildTabs);
    connect(_logic, &NoteDetailLogic::currentTabChanged, this, &NoteDetailPage::syncTabBar);
    connect(_logic, &NoteDetailLogic::contentChanged, this, &NoteDetailPage::syncSearchBar);
    // The summary's progress rests while the program is in the background.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (!_logic) {
                return;
            }
            // Only the active state resumes. Every other state pauses, including a window that
            // merely lost the focus to another program.
            if (state == Qt::ApplicationActive) {
                _logic->resumeSummaryProgress();
            } else {
                _logic->pauseSummaryProgress();
            }
        });
    }
    connect(_logic, &NoteDetailLogic::summaryProgressChanged, this, &NoteDetailPage::syncSummary);
    connect(_logic, &NoteDetailLogic::noteChanged, this, &NoteDetailPage::syncSummary);
    // Only the summary's own refresh rebuilds it (the points' and the polish's leave it alone).
    connect(_logic, &NoteDetailLogic::refreshed, this, [this](const QString& part) {
        if (part == QStringLiteral("MarkdownWidget")) {
            syncSummary();
        }
    });
    // The look-up of the official-document record ends after the first frame: such a note's
    // text is shown again in the document's form.
    connect(_logic, &NoteDetailLogic::governmentWritingLoaded, this, [this] {
        if (_logic && _logic->isGovernmentWritingNote()) {
            rebuildTabs();
        }
    });
    connect(_logic, &NoteDetailLogic::editModeChanged, this, &NoteDetailPage::syncEditMode);
    connect(_logic, &NoteDetailLogic::panelRatioChanged, this, &NoteDetailPage::layoutSplit);
    // The controller may have been started before these connections existed, so its signals up to
    // now were missed and its state is read here once.
    rebuildTabs();
    syncEditMode();
}

// The order matters because QWidget's own destructor deletes the children only after this class's
// members are gone, and the tabs still refer to the documents and the selection.
NoteDetailPage::~NoteDetailPage() {
    // The panel reads its controller: it goes first.
    closeEditor();
    // The tabs' texts draw from the page's documents and share its selection: they go before them.
    delete _split;
    _split = nullptr;
}

// The search starts at the widget's parent: given a page itself, it returns a page around that one
// or null, not the page. A null widget gives null.
NoteDetailPage* NoteDetailPage::pageOf(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<NoteDetailPage*>(w)) {
            return page;
        }
    }
    return nullptr;
}

// Creates the back button, the slot for the header card, the actions and the exit button. The last
// one and the actions take turns, which syncEditMode decides.
void NoteDetailPage::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPushButton* back = flatButton(QString(), QStringLiteral("detailBack"), header);
    back->setFixedSize(24, 24);
    back->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_arrowLeft.svg"), QSize(16, 16), 2.0)));
    back->setIconSize(QSize(16, 16));
    // The page does not close anything itself; whoever hosts it listens to this signal.
    connect(back, &QPushButton::clicked, this, &NoteDetailPage::closeRequested);
    row->addWidget(back);
    // The header card takes the free width; a plain note has none.
    _headerSlot = new QWidget(header);
    _headerSlot->setObjectName(QStringLiteral("detailHeaderCardSlot"));
    auto* slot = new QHBoxLayout(_headerSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    _title = plainLabel(_logic->pageTitle(), _headerSlot);
    _title->setObjectName(QStringLiteral("detailTitle"));
    _title->setFont(Theme::current().font(16, true));
    _title->hide();
    slot->addWidget(_title, 1);
    row->addWidget(_headerSlot, 1);
    row->addSpacing(10);
    _actions = new QWidget(header);
    _actions->setObjectName(QStringLiteral("detailActions"));
    _actions->setMinimumWidth(340);
    auto* actions = new QHBoxLayout(_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    actions->addStretch(1);
    _openSource = headerPill(QStringLiteral("assets/svg/ic_outlined_link.svg"), QStringLiteral("跳转原链接"),
                             QStringLiteral("detailOpenSource"), _actions);
    connect(_openSource, &QPushButton::clicked, this, &NoteDetailPage::openSourceLink);
    actions->addWidget(_openSource);
    _search = new NoteHeaderSearchBar(_logic, _actions);
    actions->addSpacing(8);
    actions->addWidget(_search);
    // The export button exists only when an export API was given.
    if (_deps.exportApi) {
        actions->addSpacing(8);
        actions->addWidget(
            new NoteHeaderExportButton(_logic, _deps.exportApi, _deps.exportServices, _actions));
    }
    actions->addSpacing(8);
    QPushButton* share = headerPill(QStringLiteral("assets/svg/ic_share.svg"), QStringLiteral("分享"),
                                    QStringLiteral("detailShare"), _actions);
    connect(share, &QPushButton::clicked, this, [this] {
        // As the card's own "分享": the list's note operation.
        if (_logic && _logic->contentBean() && _deps.list && _deps.list->operations) {
            _deps.list->operations->contentOperation(*_logic->contentBean(), QStringLiteral("share"), -1);
        }
    });
    actions->addWidget(share);
    _windowMode = flatButton(QString(), QStringLiteral("windowMode"), _actions);
    _windowMode->setFixedSize(24, 24);
    connect(_windowMode, &QPushButton::clicked, this, &NoteDetailPage::fullscreenToggled);
    // The tooltip starts empty; setFullscreen gives it its text.
    _windowModeTip = new controls::CustomTooltip(_windowMode, QString(), true);
    actions->addSpacing(8);
    actions->addWidget(_windowMode);
    row->addWidget(_actions);
    _exitEdit = flatButton(QStringLiteral("退出编辑"), QStringLiteral("exitEdit"), header);
    _exitEdit->setFont(Theme::current().font(16));
    _exitEdit->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;"
                                            "border-radius:16px;padding:0 14px;min-height:32px;}")
                                 .arg(Theme::css(Theme::current().colors.appColorAlpha10),
                                      Theme::css(Theme::current().colors.brandGreen)));
    connect(_exitEdit, &QPushButton::clicked, this, [this] {
        // Leaving without saving drops what the panel held, its draft too, as its own cancel does.
        if (_editController && !_editController->saveInFlight()) {
            _editController->onCancelEdit();
        }
        if (_logic) {
            _logic->exitEditMode();
        }
    });
    row->addWidget(_exitEdit);
    // Gives the mode button its first icon and tooltip, so it has to come after both are created.
    setFullscreen(false);
}

// Makes one of the header's labelled buttons. The icon is rendered at the page's device pixel
// ratio so that it stays sharp on scaled screens.
QPushButton* NoteDetailPage::headerPill(const QString& icon, const QString& label, const QString& name,
                                        QWidget* parent) {
    // The style's markers are filled by number and not by their place in the text: %5, the
    // background, comes first in the sheet but last among the arguments.
    auto* b = new QPushButton(label, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(QIcon(SvgAssets::pixmap(icon, QSize(16, 16), devicePixelRatioF())));
    b->setIconSize(QSize(16, 16));
    b->setFont(Theme::current().font(14));
    b->setFixedHeight(32);
    // White, fully rounded and thinly bordered; the label in dark text.
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:%5;color:%1;border:1px solid %2;"
                       "border-radius:16px;padding:0 12px;}"
                       "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}")
            .arg(Theme::current().colors.primaryText.name(), Theme::current().colors.divider.name(),
                 Theme::current().colors.editorStripBackground.name(),
                 Theme::current().colors.buttonBar.name(), Theme::css(Theme::current().colors.surface)));
    return b;
}

// The media record's address goes before the one of the parsed image page. An address that is
// present but empty counts as missing and falls through; the result is empty when neither has one.
QString NoteDetailPage::sourceLink() const {
    if (!_logic) {
        return {};
    }
    const auto& media = _logic->remoteMediaDetail();
    if (media && media->originUrl && !media->originUrl->isEmpty()) {
        return *media->originUrl;
    }
    const auto& parse = _logic->imageParseResult();
    return parse && parse->originUrl ? *parse->originUrl : QString();
}

void NoteDetailPage::openSourceLink() {
    // Only a web address is opened: anything else (a script, a file, nothing) does nothing.
    const QString link = sourceLink();
    if (controls::media_local_files::isWebAddress(link)) {
        editor::LinkOpener::instance().open(QUrl(link));
    }
}

// Changes only the button: the size of the panel belongs to the dialog. Icon and text name what a
// click will do, so the full-screen page shows the one for shrinking.
void NoteDetailPage::setFullscreen(bool fullscreen) {
    _fullscreen = fullscreen;
    if (_windowMode) {
        _windowMode->setIcon(
            QIcon(SvgAssets::pixmap(fullscreen ? QStringLiteral("assets/svg/ic_page_reduce.svg")
                                               : QStringLiteral("assets/svg/ic_page_full_screen.svg"),
                                    QSize(24, 24), 2.0)));
        _windowMode->setIconSize(QSize(24, 24));
        _windowMode->setAccessibleName(fullscreen ? QStringLiteral("浮窗模式") : QStringLiteral("全屏模式"));
        _windowModeTip->setMessage(fullscreen ? QStringLiteral("浮窗模式") : QStringLiteral("全屏模式"));
    }
}

// Throws away the tab buttons and the tab pages and makes them again from the controller's present
// kind and tabs. The header card is the exception: once made it is kept across rebuilds.
void NoteDetailPage::rebuildTabs() {
    if (!_logic) {
        return;
    }
    // takeAt hands over the layout item but leaves its widget alone, so both are deleted. The
    // closing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _tabRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const SummaryType type = _logic->summaryType();
    // The header card stands in the header row, between the back button and the actions.
    auto* slot = static_cast<QHBoxLayout*>(_headerSlot->layout());
    // The kind may become known only in a later rebuild, hence the test for a missing card on each
    // pass.
    if (!_headerCard && (type == SummaryType::audio || type == SummaryType::audioLink)) {
        _headerCard = new VoiceHeaderCard(_logic, _headerSlot);
        slot->insertWidget(0, _headerCard, 1);
    }
    // At most one card stands in the slot: a voice card rules out a media card, and a media card
    // already made is not replaced.
    if (!_mediaCard && !_headerCard) {
        if (type == SummaryType::video || type == SummaryType::videoLink) {
            _mediaCard = new VideoHeaderCard(_logic, _deps.header, _headerSlot);
        } else if (type == SummaryType::imageLink) {
            _mediaCard = new ImageHeaderCard(_logic, _deps.header, _headerSlot);
        }
        if (_mediaCard) {
            // Index 0 puts the card ahead of the title label in the slot.
            slot->insertWidget(0, _mediaCard, 1);
        }
    }
    _openSource->setVisible(type == SummaryType::audioLink || type == SummaryType::videoLink ||
                            type == SummaryType::imageLink);
    // Labels, tabs and pages are matched by position: button i reports index i, and syncTabBar
    // uses the same index for the page. The controller's tabLabels and tabs must therefore agree
    // in order and length.
    const QStringList labels = _logic->tabLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto* tab = new DetailTabButton(labels[i], _tabBar);
        tab->setObjectName(QStringLiteral("detailTab_%1").arg(i));
        connect(tab, &QPushButton::clicked, this, [this, i] {
            if (_logic) {
                _logic->onTabTapped(i);
            }
        });
        _tabRow->addWidget(tab);
    }
    _tabRow->addStretch(1);
    while (_pages->count() > 0) {
        QWidget* page = _pages->widget(0);
        _pages->removeWidget(page);
        // Deletion waits for the event loop, so a page whose own signal led to this rebuild can
        // finish its handler first.
        page->deleteLater();
    }
    // These point into the pages just given up for deletion. They are set again only if the new
    // tabs include a summary; until then syncSummary and the event filter find null and do
    // nothing.
    _summaryStack = nullptr;
    _progress = nullptr;
    _summaryText = nullptr;
    for (const DetailTab tab : _logic->tabs()) {
        _pages->addWidget(buildPage(static_cast<int>(tab)));
    }
    syncTabBar();
    syncSummary();
}

// Makes the page for one DetailTab value, passed as an int. A value outside the known tabs gets an
// empty widget, so that the pages still line up with the tab buttons.
QWidget* NoteDetailPage::buildPage(int kind) {
    switch (static_cast<DetailTab>(kind)) {
        case DetailTab::summary: {
            _summaryStack = new QStackedWidget(_pages);
            _summaryStack->setObjectName(QStringLiteral("summaryTab"));
            // The summary tab is a stack of two: the progress view and the text. Which one shows
            // is left to syncSummary, which rebuildTabs calls once all pages exist.
            _progress = new SummaryProgressTab(_summaryStack);
            _summaryStack->addWidget(_progress);
            _summaryStack->addWidget(buildSummaryText());
            // Without the API for the perspectives the stack is the page itself; otherwise it is
            // placed inside a SummaryTab.
            if (!_deps.perspectives.api) {
                return _summaryStack;
            }
            SummaryTabDeps perspectives = _deps.perspectives;
            // A callback instead of a fixed string: the id is read when it is needed, and is empty
            // while there is no note.
            perspectives.noteUniqueId = [logic = _logic] {
                return logic && logic->contentBean() ? logic->contentBean()->unique_id.value_or(QString())
                                                     : QString();
            };
            return new SummaryTab(std::move(perspectives), _summaryStack, _pages);
        }
        case DetailTab::original:
            return buildOriginalPage();
        case DetailTab::chapters:
            return new ChapterTab(_logic, _pages);
        case DetailTab::qaPoints:
            return new QATab(_logic, *_documents, *_selection, _pages);
        case DetailTab::mindMap:
            return new MindMapTab(_logic, _deps.exportMindMap, _pages);
    }
    return new QWidget(_pages);
}

// Needs _summaryStack to be set already, as it becomes the parent. The event filter on the text is
// what turns a double click into the edit mode.
QWidget* NoteDetailPage::buildSummaryText() {
    _summaryText = new SummaryTextView(*_documents, *_selection, _summaryStack);
    _summaryText->text()->installEventFilter(this);
    return _summaryText;
}

// Picks one of four forms: a note without summary kind is drawn as its card when list dependencies
// were given and as plain text otherwise, an image link shows its parsed page, and the remaining
// kinds get the OriginalTextTab.
QWidget* NoteDetailPage::buildOriginalPage() {
    if (_logic->summaryType() == SummaryType::none && _deps.list) {
        // The note itself, drawn as its card in the detail form; a tap on it opens nothing.
        _shownNote =
            _logic->contentBean() ? QList<ContentBean>{*_logic->contentBean()} : QList<ContentBean>();
        // A copy, so the changes below leave the page's own list dependencies as they were.
        // Without the controller, the list operations and the batch, the card is cut off from the
        // notes list's own state.
        notes::ui::NoteListViewDeps list = *_deps.list;
        list.controller = nullptr;
        list.listOperations = nullptr;
        list.batch = nullptr;
        list.showType = NoteShowType::detailPage;
        // One card, at the top of its page whatever order the notes list keeps (the order that
        // does not anchor the list to its bottom).
        list.listOrder = [] { return ListType::reverseTimeDesc; };
        list.openOnTap = false;
        list.governmentDocument = _logic->isGovernmentWritingNote();
        // The list receives a pointer, which is why the one-note list is a member and not a local.
        // It holds the note as it was when this page was built; a rebuild refreshes it.
        list.notes = [this] { return &_shownNote; };
        _card = new notes::ui::NoteListView(std::move(list), _pages);
        _card->setObjectName(QStringLiteral("detailNoteCard"));
        return _card;
    }
    if (_logic->summaryType() == SummaryType::imageLink) {
        return buildImageOriginalPage();
    }
    if (_logic->summaryType() != SummaryType::none) {
        return new OriginalTextTab(_logic, *_documents, *_selection, _pages);
    }
    auto* text = new QPlainTextEdit(_pages);
    text->setObjectName(QStringLiteral("originalTab"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    // The segments go in a batch per turn of the event loop, so that a long transcript never
    // holds the window up; a newer transcript drops the batches of the older one.
    auto generation = std::make_shared<int>(0);
    // Starts at -1 so that the first fill runs even with no segments at all: 0 differs from -1,
    // and the note's own content is shown.
    auto shownCount = std::make_shared<qsizetype>(-1);
    // Runs now and on each contentChanged. It starts over when the number of segments differs from
    // the number last shown, and otherwise leaves the text and its scroll position alone.
    const auto fill = [this, text, generation, shownCount] {
        if (!_logic) {
            return;
        }
        const QList<TranscriptSegment> segments = _logic->currentTranscriptSegments();
        if (segments.size() == *shownCount) {
            return;
        }
        *shownCount = segments.size();
        // Each fill gets a number of its own. If fill 2 begins while fill 1 still has a batch
        // waiting, that batch finds 2 instead of its 1 and stops without adding old text.
        const int mine = ++*generation;
        text->clear();
        if (segments.isEmpty()) {
            // With no segments the note's own content stands in, as plain text.
            if (_logic->contentBean() && _logic->contentBean()->content) {
                text->setPlainText(plainTextOf(*_logic->contentBean()->content));
            }
            return;
        }
        // The step has to schedule itself, so it needs a handle to itself. It holds only a weak
        // one: a strong one would be a cycle that keeps the function and its copy of the segments
        // alive for good.
        auto next = std::make_shared<std::function<void(qsizetype)>>();
        const std::weak_ptr<std::function<void(qsizetype)>> weak = next;
        *next = [text = QPointer<QPlainTextEdit>(text), segments, generation, mine, weak](qsizetype from) {
            if (!text || *generation != mine) {
                return;
            }
            // With 250 segments the steps cover 0 to 99, 100 to 199 and 200 to 249; the end is
            // capped at the size.
            const qsizetype to = std::min<qsizetype>(from + kSegmentsPerBatch, segments.size());
            QString batch;
            for (qsizetype i = from; i < to; ++i) {
                batch += segments[i].speakerInfo() + u' ' + segments[i].beginTimeText() + u'\n' +
                         segments[i].text + u'\n';
            }
            // One append per batch, since each append makes the text view lay out again.
            text->appendPlainText(batch);
            // The pending turn holds the next step; the last one leaves nothing behind.
            if (const auto strong = weak.lock(); strong && to < segments.size()) {
                // The text view is the context object, so closing the tab drops the waiting step.
                QTimer::singleShot(0, text, [strong, to] { (*strong)(to); });
            }
        };
        (*next)(0);
    };
    // Bound to the text view: once a rebuild has deleted the view, the connection is gone too and
    // fill cannot reach it.
    connect(_logic, &NoteDetailLogic::contentChanged, text, fill);
    fill();
    return text;
}

QWidget* NoteDetailPage::buildImageOriginalPage() {
    // The parsed page of an image link, with "全文复制" at its top right; nothing until parsed.
    auto* view = new SummaryTextView(*_documents, *_selection, _pages);
    view->setObjectName(QStringLiteral("imageOriginalText"));
    view->text()->setObjectName(QStringLiteral("imageOriginalBody"));
    QPushButton* copy = flatButton(QStringLiteral("全文复制"), QStringLiteral("imageOriginalCopy"), nullptr);
    copy->setFont(Theme::current().font(14));
    copy->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;}")
                            .arg(Theme::current().colors.secondaryText.name()));
    copy->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_copy.svg"), QSize(14, 14),
                                          devicePixelRatioF(), Theme::current().colors.secondaryText)));
    // Reads the parsed page at the time of the click and copies its whole content, not what
    // happens to be selected. The toast appears only if there was something to copy.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (!_logic) {
            return;
        }
        const auto& parse = _logic->imageParseResult();
        if (parse && parse->content) {
            QGuiApplication::clipboard()->setText(note_text::getCopyValue(*parse->content));
            ToastUtil::showToast(QStringLiteral("已复制全文"));
        }
    });
    view->setTopRight(copy);
    // Hides the copy button and shows an empty notice while there is no parsed content, then shows
    // both once it has arrived.
    const auto fill = [this, view = QPointer<SummaryTextView>(view), copy] {
        if (!view || !_logic) {
            return;
        }
        const auto& parse = _logic->imageParseResult();
        const bool shown = parse && parse->content && !parse->content->isEmpty();
        copy->setVisible(shown);
        if (!shown) {
            view->showNotice(QString());
            return;
        }
        const auto& note = _logic->contentBean();
        // The suffix gives this text an id different from the note's own text and from the file's
        // summary, which come from the same document cache. Like the summary, it carries no update
        // time.
        const QString uid = note ? note->unique_id.value_or(QString()) : QString();
        view->showContent(
            _logic->summaryContentOps(),
            controls::BuildText::Note{uid + QStringLiteral("_image_original"),
                                      note ? note->id.value_or(QString()) : QString(), std::nullopt},
            false, false);
    };
    // The controller names the part that was refreshed; this page answers only to its own. The
    // view is the context object, so the connection ends with it.
    connect(_logic, &NoteDetailLogic::refreshed, view, [fill](const QString& part) {
        if (part == QStringLiteral("image_original_text")) {
            fill();
        }
    });
    fill();
    return view;
}

// Brings the checked button and the shown page in line with the controller's current tab. The
// buttons do not switch pages themselves: a click goes to onTabTapped, and the change comes back
// through the signal.
void NoteDetailPage::syncTabBar() {
    if (!_logic) {
        return;
    }
    const int current = _logic->currentTab();
    for (int i = 0; i < _tabRow->count(); ++i) {
        // The stretch at the end of the row has no widget, so the cast gives null and it is
        // skipped.
        if (auto* tab = qobject_cast<QPushButton*>(_tabRow->itemAt(i)->widget())) {
            tab->setChecked(i == current);
        }
    }
    // An index beyond the pages leaves the shown page as it is.
    if (current < _pages->count()) {
        _pages->setCurrentIndex(current);
    }
    // Whether there is a search bar can depend on the tab, so it is asked again here.
    syncSearchBar();
}

void NoteDetailPage::syncSearchBar() {
    if (_logic && _search) {
        _search->setVisible(_logic->showSearchBar());
    }
}

// Decides what the summary tab shows, in this order: the running progress, a notice while the note
// is missing, the file's own summary, and last the note's text. With no summary tab it returns at
// once and leaves the title untouched as well.
void NoteDetailPage::syncSummary() {
    if (!_logic || !_summaryStack) {
        return;
    }
    _title->setText(_logic->pageTitle());
    if (_logic->isSummaryProgressVisible()) {
        _progress->setStage(_logic->summaryProgressStage());
        _summaryStack->setCurrentWidget(_progress);
        return;
    }
    // The file's summary is passed over for an image link: its operations are the parsed page that
    // the original tab shows, so here the note's own content appears.
    const auto& note = _logic->contentBean();
    if (!note) {
        _summaryText->showNotice(QStringLiteral("数据加载中..."));
    } else if (_logic->summaryMarkdown() && _logic->summaryType() != SummaryType::imageLink) {
        if (_logic->summaryContentOps().isEmpty()) {
            _summaryText->showNotice(QStringLiteral("暂无内容"));
        } else {
            // The file's summary is a text of its own: it follows its operations, not the note's
            // update time.
            _summaryText->showContent(
                _logic->summaryContentOps(),
                controls::BuildText::Note{note->unique_id.value_or(QString()) + QStringLiteral("_summary"),
                                          note->id.value_or(QString()), std::nullopt},
                false, false);
        }
    } else {
        // An official-document note reads as one: its normal form in the document styles.
        _summaryText->showContent(note->content.value_or(ContentList()),
                                  controls::BuildText::Note{note->unique_id.value_or(QString()),
                                                            note->id.value_or(QString()), note->update_time},
                                  _logic->isGovernmentWritingNote(), true);
    }
    // Switched last, when the text is already filled, so that the progress view does not give way
    // to an old text.
    _summaryStack->setCurrentWidget(_summaryText);
}

// Exactly one of the split and the edit view is visible, and the header changes with them: while
// editing, the exit button replaces the card and the actions. Calling it again in the same mode
// changes nothing, because openEditor keeps a panel that still fits.
void NoteDetailPage::syncEditMode() {
    if (!_logic) {
        return;
    }
    const bool editing = _logic->isAnyEditMode();
    if (editing) {
        openEditor();
    } else {
        closeEditor();
    }
    _split->setVisible(!editing);
    _editView->setVisible(editing);
    _exitEdit->setVisible(editing);
    _actions->setVisible(!editing);
    _headerSlot->setVisible(!editing);
}

// Finds the note that the current mode edits, and builds a controller and a panel for it. While
// the note or the editing dependencies are missing, the placeholder stays and a later
// editModeChanged tries again.
void NoteDetailPage::openEditor() {
    enum class Mode { note, append, related };
    std::optional<ContentBean> target;
    Mode mode = Mode::note;
    if (_logic->isNoteEditMode()) {
        target = _logic->contentBean();
    } else if (_logic->isAppendEditMode()) {
        mode = Mode::append;
        // An appended note is edited only when the note it belongs to is present.
        if (_logic->contentBean()) {
            target = _logic->editingAppendBean();
        }
    } else if (_logic->isRelatedNoteEditMode()) {
        mode = Mode::related;
        target = _logic->editingRelatedNote();
    }
    // The key joins mode and note id, for example "1:abc" for an appended note abc, so the same
    // note opened in another mode gets a new panel.
    const QString key =
        target ? QString::number(static_cast<int>(mode)) + u':' + target->unique_id.value_or(QString())
               : QString();
    // A repeated signal for the same target must not rebuild the panel, or the text typed so far
    // would be lost.
    if (_editPanel && key == _editingKey) {
        return;
    }
    // Also clears the old key; the new one is set only after the checks below have passed.
    closeEditor();
    if (!target || !_deps.edit) {
        _editPlaceholder->show();
        return;
    }
    _editingKey = key;
    QPointer<NoteDetailLogic> logic(_logic);
    notes::EditContentOptions options;
    options.isAppend = mode == Mode::append;
    // The panel and its controller go with the edit mode: never from inside the controller's
    // own save.
    options.saveCallback = [logic, mode](const ContentBean& saved) {
        // Queued on the controller, so this runs after the save has returned. The mode is captured
        // now, as the controller may have left it by then.
        QMetaObject::invokeMethod(
            logic,
            [logic, mode, saved] {
                if (!logic) {
                    return;
                }
                // What follows a save depends on the mode in which the panel was opened. For an
                // appended note the view is refreshed and the mode left here; the other two hand
                // the saved note to the controller.
                switch (mode) {
                    case Mode::note:
                        logic->onNoteSaved(saved);
                        break;
                    case Mode::append:
                        logic->refreshAfterAppendAdded();
                        logic->exitEditMode();
                        break;
                    case Mode::related:
                        logic->onRelatedNoteSaved(saved);
                        break;
                }
            },
            Qt::QueuedConnection);
    };
    // The controller comes first and gets its note before the panel is built on it. The panel
    // keeps a plain pointer, so the controller has to outlive it.
    _editController = std::make_unique<notes::EditContentController>(_deps.edit->edit, options);
    _editController->initData(*target);
    // The arguments are copied for each opening, since the lines below add what belongs to this
    // one panel only.
    notes::EditContentArgs args = _deps.edit->args;
    args.isAppend = mode == Mode::append;
    if (_deps.edit->media) {
        args.media = _deps.edit->media();
    }
    // Cancelling (or saving nothing changed) leaves the edit mode without saving.
    args.onCancel = [logic] {
        QMetaObject::invokeMethod(
            logic,
            [logic] {
                if (logic) {
                    logic->exitEditMode();
                }
            },
            Qt::QueuedConnection);
    };
    _editPlaceholder->hide();
    _editPanel = new notes::EditContent(_editController.get(), std::move(args), _editView);
    _editPanel->setObjectName(QStringLiteral("detailEditContent"));
    _editView->layout()->addWidget(_editPanel);
    // With the focus inside the edit view typing works at once, and the paste listener on that
    // view gets the keys.
    if (QWidget* editor = _editPanel->editorView()) {
        editor->setFocus();
    }
}

// Ends the current edit, and may be called when none is open: deleting null does nothing, and
// releaseWhenSaved is then handed an empty pointer. Clearing the key makes the next openEditor
// build a new panel.
void NoteDetailPage::closeEditor() {
    _editingKey.clear();
    delete _editPanel.data();
    _editPanel = nullptr;
    // A save that already left the edit mode settles its row after the panel is gone.
    notes::EditContentController::releaseWhenSaved(std::move(_editController));
}

// The panes are placed by hand, so each new size has to place them again.
void NoteDetailPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSplit();
}

// Divides the width left after the divider by the controller's ratio. At 1008 pixels and a ratio
// of 0.5, 1000 are shared: the left panel gets 0 to 499, the divider starts at 500 and the right
// pane at 508 with 500. The left width is rounded down and the right pane takes the rest, so no
// gap remains.
void NoteDetailPage::layoutSplit() {
    if (!_logic || !_split) {
        return;
    }
    // A split narrower than the divider would give a negative width.
    const int available = std::max(0, _split->width() - kDividerWidth);
    const int leftWidth = static_cast<int>(available * _logic->panelRatio());
    _left->setGeometry(0, 0, leftWidth, _split->height());
    _divider->setGeometry(leftWidth, 0, kDividerWidth, _split->height());
    _right->setGeometry(leftWidth + kDividerWidth, 0, available - leftWidth, _split->height());
}

// Serves two watched widgets: the divider, whose mouse events become a new ratio, and the summary
// text, whose double click starts editing.
bool NoteDetailPage::eventFilter(QObject* watched, QEvent* event) {
    if (_logic && watched == _divider) {
        // The cast is made before the type is known, so the pointer may be used only in the mouse
        // cases below.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // At least 1, because the move divides by it.
        const int available = std::max(1, _split->width() - kDividerWidth);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                _dragging = true;
                // Global coordinates are needed: the divider moves under the pointer during the
                // drag, so positions relative to it would shift as well.
                _dragStartX = mouse->globalPosition().toPoint().x();
                _dragStartRatio = _logic->panelRatio();
                return true;
            case QEvent::MouseMove:
                if (_dragging) {
                    const int dx = mouse->globalPosition().toPoint().x() - _dragStartX;
                    // Measured from where the press began, so rounding does not add up over many
                    // moves. With 1000 pixels shared, a start ratio of 0.5 and 100 pixels to the
                    // right, the new ratio is 0.6. The controller's panelRatioChanged then moves
                    // the panes.
                    _logic->updatePanelRatio((available * _dragStartRatio + dx) / available);
                }
                return true;
            case QEvent::MouseButtonRelease:
                if (_dragging) {
                    _dragging = false;
                    // Saved once at the end of the drag and not at each move.
                    _logic->savePanelRatio();
                }
                return true;
            default:
                break;
        }
    }
    // The text is absent when the tabs have no summary, so it is tested before it is compared.
    if (_logic && _summaryText && watched == _summaryText->text() &&
        event->type() == QEvent::MouseButtonDblClick) {
        _logic->enterNoteEditMode();
        // Consumed, so the text view does not also select the word under the pointer.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::detail::ui
