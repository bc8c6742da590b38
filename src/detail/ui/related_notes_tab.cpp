/*
 * Shows the notes related to the open one in the detail's right pane, as cards when list
 * dependencies are given and as joined plain text otherwise. The controller owns the data and the
 * hide setting: a click on the switch goes to it, and its change signal leads to a rebuild that
 * picks the page and refills the shown notes. The card view reads those notes through a pointer,
 * so a refill has to be followed by a reload. Card actions pass through a wrapper that keeps edits
 * inside the detail.
 */
#include "detail/ui/related_notes_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "detail/note_detail_logic.h"
#include "detail/relate_content_controller.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/content_text.h"
#include "foundation/ui/plain_text.h"
#include "notes/cards/card_operations.h"

namespace vorlen::detail::ui {
namespace {

/// A related card's actions inside the detail: its edit (double click or the menu's entry)
/// edits the note in the detail page, never in the notes list under the dialog.
class RelatedCardOperations final : public notes::cards::CardOperations {
public:
    // `next` is not owned and may be null; the calls passed on to it are then dropped.
    RelatedCardOperations(QPointer<RightTabViewController> pane, notes::cards::CardOperations* next)
        : _pane(std::move(pane)), _next(next) {}
    void contentOperation(const ContentBean& note, const QString& operation, int index) override {
        // An edit ends here even when the pane or its detail is gone, so it can't fall through to
        // `_next`.
        if (operation == QLatin1String("edit")) {
            if (NoteDetailLogic* logic = _pane ? _pane->detail() : nullptr) {
                logic->enterRelatedNoteEditMode(note);
            }
            return;
        }
        if (_next) {
            _next->contentOperation(note, operation, index);
        }
    }
    void fileReUpload(const ContentBean& note) override {
        if (_next) {
            _next->fileReUpload(note);
        }
    }
    void openNote(const ContentBean& note) override {
        if (_next) {
            _next->openNote(note);
        }
    }
    void warn(const QString& text) override {
        if (_next) {
            _next->warn(text);
        }
    }
    void openUrl(const QString& url) override {
        if (_next) {
            _next->openUrl(url);
        }
    }

private:
    QPointer<RightTabViewController> _pane;
    notes::cards::CardOperations* _next;
};

}  // namespace

// Without a pane or its related-content controller the pages are still built, but nothing is
// connected and the stack stays on its first page, the loading text.
RelatedNotesTab::RelatedNotesTab(RightTabViewController* pane,
                                 std::optional<notes::ui::NoteListViewDeps> list, QWidget* parent)
    : QWidget(parent), _pane(pane) {
    setObjectName(QStringLiteral("relatedNotesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 0);
    auto* header = new QHBoxLayout();
    header->addStretch(1);
    _switch = new QPushButton(QStringLiteral("☐ 隐藏同标签笔记"), this);
    _switch->setObjectName(QStringLiteral("hideSameTag"));
    _switch->setFlat(true);
    _switch->setCursor(Qt::PointingHandCursor);
    header->addWidget(_switch);
    column->addLayout(header);
    _stack = new QStackedWidget(this);
    _loading = plainLabel(QStringLiteral("加载中..."), _stack);
    _loading->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_loading);
    _empty = plainLabel(QStringLiteral("暂无数据"), _stack);
    _empty->setObjectName(QStringLiteral("relatedEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _stack->addWidget(_empty);
    if (list) {
        list->controller = nullptr;
        list->listOperations = nullptr;
        list->batch = nullptr;
        list->showType = NoteShowType::relatedNotesInDetailPage;
        list->openOnTap = false;
        // The server's order from the top, as any list, not the notes page's bottom-up one.
        list->followsHomeOrder = false;
        // The list gets the address of the member, not a copy, so it must not outlive this tab.
        list->notes = [this] { return &_shown; };
        // The wrapper has to take the given operations before the next line replaces them; the
        // other way round they would be lost.
        _operations = std::make_unique<RelatedCardOperations>(_pane, list->operations);
        list->operations = _operations.get();
        _list = new notes::ui::NoteListView(std::move(*list), _stack);
        _list->setObjectName(QStringLiteral("relatedNotesList"));
        _stack->addWidget(_list);
    } else {
        _plain = plainLabel(_stack);
        _plain->setObjectName(QStringLiteral("relatedNotesText"));
        _plain->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        _plain->setWordWrap(true);
        _stack->addWidget(_plain);
    }
    column->addWidget(_stack, 1);
    if (!_pane || !_pane->relateContentController()) {
        return;
    }
    RelateContentController* related = _pane->relateContentController();
    connect(_switch, &QPushButton::clicked, this, [this] {
        if (_pane && _pane->relateContentController() && _pane->contentBean()) {
            _pane->relateContentController()->isHideSameTagChange(*_pane->contentBean());
        }
    });
    connect(related, &RelateContentController::changed, this, &RelatedNotesTab::rebuild);
    // The controller may have its notes already, so the first state is read here and not awaited
    // from a signal.
    rebuild();
}

// Members are destroyed before QWidget deletes its children. Left to that, the list would for a
// while outlive `_operations` and `_shown`, both of which it points to.
RelatedNotesTab::~RelatedNotesTab() {
    // The list goes before the operations it was handed.
    delete _list;
}

// The first match wins: loading, then nothing visible, then the notes.
void RelatedNotesTab::rebuild() {
    RelateContentController* related = _pane ? _pane->relateContentController() : nullptr;
    if (!related) {
        return;
    }
    _switch->setText(related->hideSameTag() ? QStringLiteral("☑ 隐藏同标签笔记")
                                            : QStringLiteral("☐ 隐藏同标签笔记"));
    // The former notes stay in `_shown` while loading; they are replaced once a later rebuild
    // finds the loading over.
    if (related->isLoading()) {
        _stack->setCurrentWidget(_loading);
        return;
    }
    if (related->visibleCount() == 0) {
        _shown.clear();
        if (_list) {
            // Reloaded although the empty page covers it, so the list keeps no cards for notes
            // that were just cleared.
            _list->reload();
        }
        _stack->setCurrentWidget(_empty);
        return;
    }
    // Hidden notes keep their places: they are left out now and come back where they were.
    _shown.clear();
    QStringList lines;
    // The order is the controller's: with B hidden, A, B, C shows as A, C, and B returns between
    // them when unhidden. `lines` grows in step but is used just by the plain text page.
    for (const ContentBean& n : related->relatedNotes()) {
        if (!related->isHidden(n.unique_id.value_or(QString()))) {
            _shown.append(n);
            lines.append(plainTextOf(n.content.value_or(ContentList())));
        }
    }
    if (_list) {
        _list->reload();
        _stack->setCurrentWidget(_list);
    } else {
        _plain->setText(lines.join(QStringLiteral("\n\n")));
        _stack->setCurrentWidget(_plain);
    }
}

}  // namespace vorlen::detail::ui
