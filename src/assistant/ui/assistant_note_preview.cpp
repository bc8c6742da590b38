// The preview of a note the assistant names, in its own overlay.
#include "assistant/ui/assistant_popups_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "assistant/assistant_view_rules.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popup_parts.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant::ui {

using namespace popup_parts;

// NoteDetailWidget

namespace {

/// The note preview's own laid-out documents and selection, living as long as the preview.
class PreviewDocuments final : public QObject {
public:
    // Both members live in one QObject so that the preview's child list decides when they go.
    explicit PreviewDocuments(QObject* parent) : QObject(parent), documents(20) {}
    editor::CachedNoteDocuments documents;
    controls::ReadOnlySelectionCoordinator selection;
};

}  // namespace

NoteDetailWidget::NoteDetailWidget(AssistantPageHost& host, const ContentBean& note, QWidget* parent)
    : QWidget(parent), _host(host) {
    // Set before panelLook, which reads the object name to build its style selector; with no name
    // yet the rule would match nothing.
    setObjectName(QStringLiteral("noteDetailPreview"));
    setFixedWidth(500);
    setMaximumHeight(560);
    panelLook(this, Theme::current().colors.fieldBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(
        headerRow(QStringLiteral("笔记详情"), 14, 14, this, [this] { Q_EMIT closeRequested(); }));
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("noteDetailBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background off the labels and the scroll area inside the box,
    // which would inherit a bare declaration.
    box->setStyleSheet(QStringLiteral("#noteDetailBox{background:%1;border-radius:4px;}")
                           .arg(Theme::css(Theme::current().colors.surface)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(8);
    _time = plainLabel(noteDetailTime(note.create_time), box);
    _time->setObjectName(QStringLiteral("noteDetailTime"));
    _time->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    boxColumn->addWidget(_time);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(300);
    // Made after `box`, so when the preview deletes its children in order, the text widget inside
    // the box goes before the documents and the selection it was built on.
    auto* docs = new PreviewDocuments(this);
    // The tag callback is stored in the documents' environment, so it holds the preview through a
    // guarded pointer and does nothing once the preview is gone.
    QPointer<NoteDetailWidget> self(this);
    docs->documents.environment().readOnly = true;
    docs->documents.environment().onTagTap = [self](const QString& name) {
        if (self) {
            self->onTagTap(name);
        }
    };
    auto* text = new controls::BuildText(docs->documents, docs->selection);
    text->setObjectName(QStringLiteral("noteDetailText"));
    // A note without content shows as an empty list, and one without an id passes an empty string.
    text->setContent(note.content.value_or(ContentList()),
                     {note.unique_id.value_or(QString()), QString(), note.update_time});
    // The text widget was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(text);
    _text = text;
    boxColumn->addWidget(scroll, 1);
    column->addWidget(box, 1);
}

QString NoteDetailWidget::timeText() const {
    return _time->text();
}

// The preview closes only when the host could filter by the tag. For a tag the notes page lacks it
// stays open and the tap changes nothing.
void NoteDetailWidget::onTagTap(const QString& name) {
    if (_host.selectTag(name)) {
        Q_EMIT closeRequested();
    }
}

// Returns null without a window. Otherwise the window owns the overlay and the overlay owns the
// panel, and both are deleted after closing, so a caller that keeps the result needs a guarded
// pointer. `host` is held by reference and must outlive the preview.
AssistantOverlay* showNoteDetailDialog(QWidget* window, AssistantPageHost& host, const ContentBean& note) {
    if (!window) {
        return nullptr;
    }
    auto* panel = new NoteDetailWidget(host, note);
    auto* overlay = new AssistantOverlay(window, panel, true);
    QObject::connect(panel, &NoteDetailWidget::closeRequested, overlay, &AssistantOverlay::closeOverlay);
    return overlay;
}

}  // namespace vorlen::assistant::ui
