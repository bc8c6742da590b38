/*
 * Follows the text typed into one rich-text editor and offers tags after "#" and notes after "@".
 * Each edit enters at afterEdit, which picks the tag or the mention path from the marks held by
 * two helpers. Tags are filtered at once from the host's list, while notes are looked up by a
 * coroutine that may finish after this object is gone. A choice replaces the typed mark in the
 * document, so its start and length have to be read before the helper is reset.
 */
#include "notes/composer/ui/composer_tag_input.h"

#include <QEvent>

#include <qcoro/qcorotask.h>

#include "editor/custom_quill_controller.h"
#include "editor/db_note_mention_store.h"
#include "editor/embed_catalogue.h"
#include "editor/note_mention_search.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"

namespace vorlen::notes {

ComposerTagInput::ComposerTagInput(editor::CustomQuillController* quill, editor::MyQuillEditor* editor,
                                   ComposerTagInputDeps deps, QObject* parent)
    : QObject(parent), _quill(quill), _editor(editor), _deps(std::move(deps)) {
    // Only the mark of this helper is used; the offered tags are kept in _active, so its row
    // parser returns an empty tag.
    _tags = std::make_unique<editor::TagEventHelper<TagList>>(
        _quill, [](const QJsonObject&) { return TagList{}; }, [this] { closePopups(); },
        [this] { closePopups(); });
    _mention = std::make_unique<editor::TagEventHelper<QJsonObject>>(
        _quill, [](const QJsonObject& row) { return row; }, [this] { closePopups(); },
        [this] { closePopups(); });
    QWidget* window = _editor->window();
    _tagPopup = new editor::TagPopupView(
        window, _deps.store, _deps.userId ? _deps.userId : [] { return QString(); });
    _tagPopup->hide();
    _notePopup = new editor::NoteListPopupView(window);
    _notePopup->hide();
    if (!_deps.mentions) {
        _ownMentions = std::make_unique<editor::DbNoteMentionStore>();
    }
    _search = new editor::NoteMentionSearch(_deps.mentions ? _deps.mentions : _ownMentions.get(),
                                            _deps.userId, this);
    // Several editors may be open at once (the composer and a dialog): the focused one's
    // pop-ups take Up, Down and Enter.
    _editor->installEventFilter(this);
    routeKeys();
}

ComposerTagInput::~ComposerTagInput() {
    // The pop-ups belong to the editor's window, not to this object, so they would outlive it. If
    // the window has already deleted them, the QPointers are null and the delete does nothing.
    delete _tagPopup.data();
    delete _notePopup.data();
}

bool ComposerTagInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor && event->type() == QEvent::FocusIn) {
        routeKeys();
    }
    return QObject::eventFilter(watched, event);
}

void ComposerTagInput::routeKeys() {
    editor::PopupKeyRouter::instance().setTagPopup(_tagPopup);
    editor::PopupKeyRouter::instance().setNotePopup(_notePopup);
}

QRect ComposerTagInput::caretInWindow() const {
    // The pop-ups are children of the window, so the caret's screen position is mapped into its
    // coordinates.
    const QRect global = _editor->globalCaretRect();
    return {_editor->window()->mapFromGlobal(global.topLeft()), global.size()};
}

bool ComposerTagInput::tagPopupShown() const {
    return _tagPopup && _tagPopup->isVisible();
}

void ComposerTagInput::setActive(QList<TagList> tags) {
    _active = std::move(tags);
    if (_deps.activeTagsChanged) {
        _deps.activeTagsChanged(_active);
    }
}

void ComposerTagInput::closePopups() {
    if (_tagPopup) {
        _tagPopup->hide();
    }
    if (_notePopup) {
        _notePopup->close();
    }
    setActive({});
}

void ComposerTagInput::resetHoverTagState() {
    _tags->resetHoverTagState();
}

bool ComposerTagInput::setTagInContent() {
    if (_active.isEmpty() || !tagPopupShown()) {
        return false;
    }
    insertTagAt(_active.first().name.value_or(QString()));
    return true;
}

void ComposerTagInput::insertTagAt(const QString& name) {
    // With "#wo" marked at 5 and the name "work", three characters give way to "#work " and the
    // caret lands at 5 + 4 + 2 = 11, behind the blank.
    const int start = _tags->markStart;
    const int length = int(_tags->markString().size());
    _tags->resetHoverTagState();
    _quill->replaceText(start, length, QStringLiteral("#") + name + QStringLiteral(" "),
                        editor::TextSelection::collapsed(start + int(name.size()) + 2));
    if (_editor) {
        _editor->setFocus();
    }
}

void ComposerTagInput::filterActiveTagList() {
    // "#Wo" becomes "wo", which matches "Work" as well as "network". A bare "#" leaves an empty
    // string, which each name contains, so the whole list is offered.
    QString mark = _tags->markString();
    mark.remove(QLatin1Char('#'));
    mark = mark.trimmed().toLower();
    QList<TagList> active;
    for (const TagList& tag : _deps.userTags ? _deps.userTags() : QList<TagList>{}) {
        if (tag.name.value_or(QString()).toLower().contains(mark)) {
            active.append(tag);
        }
    }
    setActive(std::move(active));
}

void ComposerTagInput::showTagPopup() {
    if (!_tagPopup || !_editor) {
        return;
    }
    // The editor may have moved into another window (a dialog) since the pop-ups were made.
    if (_tagPopup->parentWidget() != _editor->window()) {
        _tagPopup->setParent(_editor->window());
        _notePopup->setParent(_editor->window());
        routeKeys();
    }
    QStringList names;
    for (const TagList& t : _active) {
        names.append(t.name.value_or(QString()));
    }
    _tagPopup->showAt(caretInWindow(), names, _tags->markString(),
                      [this](const QString& name) { insertTagAt(name); });
    _tagPopup->raise();
}

void ComposerTagInput::afterEdit(const QString& text, int index) {
    const editor::TextSelection sel = _quill->selection();
    const int end = text.size() == 1 ? sel.extentOffset : sel.extentOffset + int(text.size()) - 1;
    // Tag mode is the default. Mention mode needs a typed "@" or an open "@" mark, and an open "#"
    // mark overrides both: an "@" typed after "#wo" still belongs to the tag.
    const bool tagMode =
        (text != QLatin1String("@") && !_mention->markString().startsWith(QLatin1Char('@'))) ||
        _tags->markString().startsWith(QLatin1Char('#'));
    if (!tagMode) {
        afterMentionEdit(text, index, end);
        return;
    }
    if (text == QLatin1String("\n")) {
        // A typed line break outside a mention ends its line with a space.
        const int caret = sel.extentOffset;
        _tags->resetHoverTagState();
        if (caret >= 1) {
            // The blank goes in front of the line break: with the caret at 3 behind "ab" and the
            // break, it is inserted at 2 and the caret moves to 4.
            _quill->replaceText(caret - 1, 0, QStringLiteral(" "),
                                editor::TextSelection::collapsed(caret + 1));
        }
        return;
    }
    if (!_tags->markString().isEmpty()) {
        if (text == QLatin1String(" ") ||
            (_tags->markString().contains(QLatin1Char('#')) && text == QLatin1String("#"))) {
            // A blank or a second "#" ends the open mark. Because of the return, that second "#"
            // does not open a mark of its own.
            _tags->resetHoverTagState();
            return;
        }
        _tags->updateTagString(QStringLiteral("#"), end);
        filterActiveTagList();
        // The update may leave no mark at all; the pop-up then closes even if the filter found
        // tags.
        if (!_active.isEmpty() && !_tags->markString().isEmpty()) {
            showTagPopup();
        } else {
            closePopups();
        }
        if (_tags->markString().isEmpty()) {
            _tags->resetHoverTagState();
        }
        return;
    }
    if (text == QLatin1String("#")) {
        const QList<TagList> all = _deps.userTags ? _deps.userTags() : QList<TagList>{};
        if (all.isEmpty()) {
            // With no tags to offer, no mark is set and the "#" stays ordinary text.
            closePopups();
            return;
        }
        _tags->markStart = index;
        _tags->setMarkString(QStringLiteral("#"));
        setActive(all);
        showTagPopup();
    }
}

void ComposerTagInput::afterMentionEdit(const QString& text, int index, int end) {
    if (text == QLatin1String(" ")) {
        // Both pop-ups close; the mark stays, so the next character searches with the space.
        _tags->resetHoverTagState();
        return;
    }
    if (!_mention->markString().isEmpty()) {
        if (text == QLatin1String("@") && _mention->activeList().isEmpty()) {
            // The earlier "@" found nothing, so the mark restarts at the new one.
            _mention->markStart = index;
        }
        _mention->updateTagString(QStringLiteral("@"), end);
        if (_mention->markString().isEmpty()) {
            _mention->resetHoverTagState();
            return;
        }
        searchMentions();
        return;
    }
    if (text == QLatin1String("@")) {
        _mention->markStart = index;
        _mention->setMarkString(QStringLiteral("@"));
        searchMentions();
    }
}

void ComposerTagInput::searchMentions() {
    // The pointer and the mark are parameters, not captures: a coroutine copies its parameters
    // into its own frame, whereas captures would die with this temporary lambda at the first
    // suspension. The mark is also fixed to what it was when the search began.
    [](QPointer<ComposerTagInput> self, QString mark) -> QCoro::Task<> {
        if (!self || !self->_search) {
            co_return;
        }
        QCoro::Task<std::optional<QList<QJsonObject>>> searching = self->_search->search(mark);
        const std::optional<QList<QJsonObject>> rows = co_await std::move(searching);
        // A newer keystroke started its own search; only the last one decides.
        if (!self || !rows) {
            co_return;
        }
        // An empty result closes the note pop-up below, but the mark stays open for the next
        // character.
        self->_mention->populate(*rows);
        if (self->_mention->activeList().isEmpty() || !self->_editor || !self->_notePopup) {
            if (self->_notePopup) {
                self->_notePopup->close();
            }
            co_return;
        }
        if (self->_notePopup->parentWidget() != self->_editor->window()) {
            self->_tagPopup->setParent(self->_editor->window());
            self->_notePopup->setParent(self->_editor->window());
            self->routeKeys();
        }
        self->_notePopup->showAt(self->caretInWindow(), self->_mention->activeList(),
                                 [self](const QString& uid, const QString& title) {
                                     if (self) {
                                         self->insertMentionAt(uid, title);
                                     }
                                 });
        self->_notePopup->raise();
    }(QPointer<ComposerTagInput>(this), _mention->markString());
}

void ComposerTagInput::insertMentionAt(const QString& uniqueId, const QString& title) {
    const int start = _mention->markStart;
    const int length = int(_mention->markString().size());
    _mention->resetHoverTagState();
    // The embed takes a single position whatever the title's length, hence the caret at start + 1.
    _quill->replaceText(start, length, editor::Embeds::mention(uniqueId, title),
                        editor::TextSelection::collapsed(start + 1));
    if (_editor) {
        _editor->setFocus();
    }
}

void ComposerTagInput::triggerInsertion(const QString& trigger) {
    const editor::TextSelection sel = _quill->selection();
    if (sel.isCollapsed()) {
        const int p = sel.baseOffset;
        // Two separate edits, because afterEdit compares the inserted text with exactly "#" or
        // "@", and " #" would match neither. With the caret at 5, the blank goes to 5, the trigger
        // to 6 and the caret to 7. A selected range gets no insertion, only the focus.
        _quill->replaceText(p, 0, QStringLiteral(" "), editor::TextSelection::collapsed(p + 1));
        _quill->replaceText(p + 1, 0, trigger, editor::TextSelection::collapsed(p + 2));
    }
    if (_editor) {
        _editor->setFocus();
    }
}

}  // namespace vorlen::notes
