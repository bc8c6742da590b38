/*
 * Keeps at most one edit panel floating over the viewport, in step with the list's editing flag.
 * List signals lead to sync, which opens, swaps or closes the panel; paints of the viewport lead
 * to place, which moves it onto the card. The panel holds a raw pointer to the controller, so it
 * is deleted before the controller is handed off. Cancel and save travel back to the list through
 * queued calls that look the note up again by its id.
 */
#include "notes/composer/inline_edit/ui/inline_edit_host.h"

#include <QEvent>

#include <QWidget>
#include <algorithm>

#include "editor/ui/my_quill_editor.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes {

InlineEditHost::InlineEditHost(ContentListController* list, QWidget* viewport,
                               std::function<QRect(int)> cardRect, EditContentDeps deps, EditContentArgs args,
                               QObject* parent)
    : QObject(parent),
      _list(list),
      _viewport(viewport),
      _cardRect(std::move(cardRect)),
      _deps(std::move(deps)),
      _args(std::move(args)) {
    connect(_list, &ContentListController::rowUpdated, this, &InlineEditHost::sync);
    connect(_list, &ContentListController::globalEditingChanged, this, &InlineEditHost::sync);
    // The cards' places are known after each paint of the list.
    _viewport->installEventFilter(this);
}

// The panel is a child of the viewport, which may outlive this host, so it has to be deleted here.
InlineEditHost::~InlineEditHost() {
    close();
}

int InlineEditHost::indexOf(const QString& uniqueId) const {
    if (!_list) {
        return -1;
    }
    const QList<ContentBean>& notes = _list->host().hostContentList();
    for (int i = 0; i < notes.size(); ++i) {
        if (notes[i].unique_id.value_or(QString()) == uniqueId) {
            return i;
        }
    }
    return -1;
}

void InlineEditHost::sync() {
    if (!_list) {
        return;
    }
    std::optional<ContentBean> editing;
    for (const ContentBean& n : _list->host().hostContentList()) {
        if (n.isEdit.value_or(false)) {
            editing = n;
            break;
        }
    }
    if (!editing) {
        close();
        return;
    }
    // A row update for the note already open leaves its panel and controller alone, so unsaved
    // typing survives.
    if (editing->unique_id.value_or(QString()) != _editing) {
        close();
        open(*editing);
    }
    place();
}

void InlineEditHost::open(const ContentBean& note) {
    _editing = note.unique_id.value_or(QString());
    _controller = std::make_unique<EditContentController>(_deps);
    _controller->initData(note);
    EditContentArgs args = _args;
    if (_mediaHosts) {
        args.media = _mediaHosts();
    }
    const QString uid = _editing;
    QPointer<InlineEditHost> self(this);
    // Leaving edit mode removes the panel: never from inside its own button's click.
    args.onCancel = [self, uid] {
        // The list may change before the queued call runs, so the call carries the id and finds
        // the index then; a note that is gone gives -1 and nothing happens.
        QMetaObject::invokeMethod(
            self,
            [self, uid] {
                const int index = self ? self->indexOf(uid) : -1;
                if (index >= 0) {
                    self->_list->cancelEdit(self->_list->host().hostContentList().at(index));
                    self->_list->setGlobalEditing(false);
                }
            },
            Qt::QueuedConnection);
    };
    connect(_controller.get(), &EditContentController::refreshed, this, [self](const QString& savedUid) {
        QMetaObject::invokeMethod(
            self,
            [self, savedUid] {
                const int index = self ? self->indexOf(savedUid) : -1;
                if (index >= 0) {
                    self->_list->updateConetent(self->_list->host().hostContentList().at(index));
                }
            },
            Qt::QueuedConnection);
    });
    _panel = new EditContent(_controller.get(), args, _viewport);
    _panel->setObjectName(QStringLiteral("inlineEditPanel"));
    _panel->show();
    _panel->raise();
    _panel->editorView()->setFocus();
    if (_pastes) {
        _pastes->add(_editing, _controller.get());
    }
}

void InlineEditHost::close() {
    // Has to come before the id is cleared and the controller moved away, as both are needed to
    // remove the entry.
    if (_pastes) {
        _pastes->remove(_editing, _controller.get());
    }
    _editing.clear();
    delete _panel.data();
    _panel = nullptr;
    // A save that already showed the card again settles its row after the panel is gone.
    EditContentController::releaseWhenSaved(std::move(_controller));
}

void InlineEditHost::place() {
    if (!_panel || !_viewport) {
        return;
    }
    const int index = indexOf(_editing);
    const QRect card = index >= 0 && _cardRect ? _cardRect(index) : QRect();
    // An undrawn card hides the panel without closing it, so the edit continues when the card
    // scrolls back into view.
    if (!card.isValid()) {
        _panel->hide();
        return;
    }
    // With a card 100 high, a size hint of 180 and a viewport of 600, the height is 180; a card
    // top of 550 is then pulled up to 420, and a top of -30 is moved down to 0.
    const int height = std::min(std::max(card.height(), _panel->sizeHint().height()), _viewport->height());
    // A card at the bottom of the list (the newest) keeps the whole panel in view.
    const int top = std::clamp(card.top(), 0, std::max(0, _viewport->height() - height));
    const QRect target(card.left(), top, card.width(), height);
    // Moving the panel can repaint the viewport, and a paint queues place again; skipping an
    // unchanged geometry lets that cycle end.
    if (_panel->geometry() != target) {
        _panel->setGeometry(target);
    }
    if (!_panel->isVisible()) {
        _panel->show();
    }
    _panel->raise();
}

bool InlineEditHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _viewport && event->type() == QEvent::Paint && _panel) {
        // The filter sees the paint before the viewport handles it, so place is queued to read the
        // card positions after the list has drawn.
        QMetaObject::invokeMethod(this, &InlineEditHost::place, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorlen::notes
