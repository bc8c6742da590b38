// The note list's pointer: presses, moves and releases on the cards (header actions, the body,
// append records, the text selection, the header drag), the double click, the wheel and hover.
#include "notes/ui/note_list_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include "controls/card_expand_controller.h"
#include "controls/set_note_skin_services.h"
#include "controls/skin_picture_cache.h"
#include "controls/ui/banded_scroll_bar.h"
#include "controls/ui/small_buttons.h"
#include "editor/card_tap_arbiter.h"
#include "editor/ui/block_decorations.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/debounce.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "notes/card_provider.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/cards/note_with_theme_logic.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/content_controller.h"
#include "notes/content_utils.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/card_frame.h"
#include "notes/ui/floating_collapse_button.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view_parts.h"

namespace vorlen::notes::ui {

// Turns mouse events over the cards into actions. A press is hit-tested against the card's layout
// and is either acted on at once or remembered in _selecting, _dragFrom or _embedHoldsPress; moves
// serve those gestures before any hover work, and the release ends them. A press on plain content
// goes through bodyTap, and whatever turns out to be a selection or a double click cancels that
// tap through the card's provider. Hover state is kept in _states under the note's key, and is
// cleared when the pointer changes cards or leaves the view.
bool NoteListView::tickChecklistAt(const ContentBean& note, const QTextDocument* doc, QPointF docPos) {
    if (!_deps.listOperations || batchMode() ||
        cards::bodyKindForType(note.type.value_or(QString())) == cards::BodyKind::location) {
        return false;  // a location card draws its label, not its content
    }
    const std::optional<int> lineBreak = editor::checkBoxAt(doc, docPos);
    if (!lineBreak) {
        return false;
    }
    // The card's document holds one operation per content item: a tag chip and an embed take
    // one position, text its length.
    const ContentList content = note.content.value_or(ContentList{});
    // The document position where item i begins. With items "ab", a tag and "c" plus a line break,
    // the lengths are 2, 1 and 2, so the items begin at 0, 2 and 3, and a line break found at 4
    // belongs to the third.
    int start = 0;
    for (int i = 0; i < content.size(); ++i) {
        const QJsonObject op = content[i].toShowJson();
        const QJsonValue insert = op.value(QStringLiteral("insert"));
        // A tag may carry its insert as a string; counted by its text it would shift the start of
        // the items after it.
        const bool chip =
            op.value(QStringLiteral("attributes")).toObject().value(QStringLiteral("type")).toString() ==
            QLatin1String("tag");
        const int length = insert.isString() && !chip ? int(insert.toString().size()) : 1;
        // start + length is the first position after the item, and items are tried in order, so
        // the first match is the one that holds the line break.
        if (*lineBreak < start + length) {
            // The list attribute may sit on another item than the one found, so the present state
            // is read from there. With no such item the press is left to the caller as ordinary
            // text.
            const std::optional<int> target =
                ContentListController::findClosestListAttributeIndex(content, i);
            if (!target) {
                return false;
            }
            const bool checked = content[*target].attributes.list == QLatin1String("checked");
            _deps.listOperations->checkedChange(
                i, checked ? QStringLiteral("unchecked") : QStringLiteral("checked"), note);
            return true;
        }
        start += length;
    }
    return false;
}

// Begins a new gesture. The pressed index is replaced and the embed and selection state dropped
// before any early return, so later moves and the release cannot act on an earlier press.
void NoteListView::mousePressEvent(QMouseEvent* event) {
    const int index = noteIndexAt(event->position().toPoint());
    _pressIndex = index;
    _embedHoldsPress = false;
    _selecting.reset();
    const ContentBean* note = noteAt(index);
    if (note && batchMode()) {
        // In batch mode the whole card, header included, only ticks or unticks the note.
        if (event->button() == Qt::LeftButton) {
            toggleBatch(*note);
        }
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A left press clears the selection even on empty space, while other buttons leave it
        // standing.
        clearSelection();
    }
    if (!note || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A copy, because the handlers below may change the list while the note is still needed.
    const ContentBean copy = *note;
    const QRect card = cardRect(index);
    const CardLayout& l = layoutOf(index);
    // The hit test works in card coordinates: a press at (250, 420) on a card whose corner is at
    // (20, 400) is tested at (230, 20). The state goes along because some targets, such as a
    // record's actions, depend on it.
    const CardHit hit = _painter.hitTest(l, event->position().toPoint() - card.topLeft(), &stateOf(copy));
    CardState& s = _states[stateKey(copy)];
    switch (hit.kind) {
        case CardHitKind::action:
            handleAction(copy, index, *hit.action);
            break;
        case CardHitKind::more:
            openMoreMenu(copy, index, event->globalPosition().toPoint(), true);
            break;
        case CardHitKind::folderChip:
            // Only ids from 1 up name a folder to select. A missing or zero id leads to the
            // moveToFolder operation instead.
            if (copy.folderId.value_or(0) >= 1) {
                if (_deps.selectFolder) {
                    _deps.selectFolder(*copy.folderId);
                }
            } else if (_deps.operations) {
                _deps.operations->contentOperation(copy, QStringLiteral("moveToFolder"), index);
            }
            break;
        case CardHitKind::themeIcon:
            if (_deps.themes) {
                if (const auto theme = _deps.themes->getWithTheme(copy.unique_id.value_or(QString()))) {
                    _deps.themes->skipThemeCover(*theme);
                }
            }
            break;
        case CardHitKind::mask:
            // Lasts until the pointer goes to another card or leaves the view, where notes with
            // encipherStatus 1 are masked again.
            s.revealed = true;
            viewport()->update();
            break;
        case CardHitKind::expandButton:
            setTextExpanded(index, !_expand->isExpanded(stateKey(copy)));
            break;
        case CardHitKind::recordExpand:
            setRecordsExpanded(index, !AppendRecordListRules::isExpanded(copy.unique_id.value_or(QString())));
            break;
        case CardHitKind::recordAction:
            recordAction(copy, index, l.records[hit.record].record, *hit.recordAction);
            break;
        case CardHitKind::recordRetry: {
            const ContentBean record = l.records[hit.record].record;
            // The list's own upload hook takes precedence; the general operation is used only when
            // none was given.
            if (_deps.appendRecords.reUpload) {
                _deps.appendRecords.reUpload(record);
            } else if (_deps.operations) {
                _deps.operations->fileReUpload(record);
            }
            break;
        }
        case CardHitKind::recordMedia: {
            const ContentBean record = l.records[hit.record].record;  // the press may relayout
            // Media that takes the press also cancels the card's pending tap, so one click does
            // not both act on the file and open the note. Media that declines it leaves an
            // ordinary card tap.
            if (_deps.media && _deps.media->press(record, *hit.part, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            bodyTap(copy, index);
            break;
        }
        case CardHitKind::record:
            bodyTap(copy, index, l.records[hit.record].record);
            break;
        case CardHitKind::fileRetry:
            // A press while the state is still marked as retrying is dropped, so repeated clicks
            // do not start a second retry. The close button below is guarded in the same way.
            if (!s.fileRetrying) {
                fileActions(copy).retrySummary();
            }
            break;
        case CardHitKind::fileClose:
            if (!s.fileClosing) {
                fileActions(copy).closeSummary();
            }
            break;
        case CardHitKind::ocrRetry:
            if (_deps.ocrRetry) {
                _deps.ocrRetry(copy);
            }
            break;
        case CardHitKind::ocrCancel:
            if (_deps.ocrCancel) {
                _deps.ocrCancel(copy);
            }
            break;
        case CardHitKind::transRetry:
            // One conversion per note and second, however often the link is pressed.
            if (_deps.operations && Debouncer::instance().tryTake(copy.unique_id.value_or(QString()) +
                                                                  QStringLiteral("_toTransText"))) {
                _deps.operations->contentOperation(copy, QStringLiteral("tranText"), index);
            }
            break;
        case CardHitKind::text: {
            QTextDocument* doc = _painter.document(l);
            // Must come before the documents see the press, since embeds ask the arbiter whether
            // they may take the tap and it answers for the provider named here.
            _arbiter->current = providerFor(index);
            // A checklist box ticks its line; the card does not open.
            if (doc && tickChecklistAt(copy, doc, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            // An element of the text (tag, mention, link, table) acts first and the card does not.
            if (doc && _deps.documents && _deps.documents->press(doc, hit.local)) {
                _embedHoldsPress = true;
                // The element acted: no card tap from this click, and none withheld from the next.
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            if (doc) {
                // Plain text: a drag from here selects, a click still taps the card.
                setFocus(Qt::MouseFocusReason);
                // FuzzyHit takes the nearest character when the press falls beside the text, and
                // the lower bound keeps a result of -1 from becoming the selection's start.
                const int at = doc->documentLayout()->hitTest(hit.local, Qt::FuzzyHit);
                _selecting = Selecting{stateKey(copy), index, std::max(0, at), event->position().toPoint()};
            }
            bodyTap(copy, index);
            break;
        }
        case CardHitKind::media:
            // Parts drawn by the list itself are pressed through bodyRowPress; other parts belong
            // to the media object. Either way a press nobody takes becomes a card tap.
            if (body_rows::drawsPart(*hit.part)) {
                const auto rect =
                    std::find_if(l.parts.begin(), l.parts.end(),
                                 [&](const CardLayout::Part& p) { return p.part == *hit.part; });
                // Zero when the layout holds no such part.
                const int width = rect != l.parts.end() ? rect->rect.width() : 0;
                if (bodyRowPress(copy, index, *hit.part, width, hit.local)) {
                    break;
                }
                bodyTap(copy, index);
                break;
            }
            if (_deps.media && _deps.media->press(copy, *hit.part, hit.local)) {
                if (CardProvider* p = providerFor(index)) {
                    p->cancelScheduledTap();
                }
                break;
            }
            bodyTap(copy, index);
            break;
        case CardHitKind::body:
            bodyTap(copy, index);
            break;
        case CardHitKind::header:
            // Only the starting point is noted. The drag begins in mouseMoveEvent once the pointer
            // has gone far enough, so a plain click on the header moves nothing.
            if (l.model.draggable) {
                _dragFrom = event->position().toPoint();
            }
            break;
        case CardHitKind::none:
            break;
    }
}

// The order of the checks decides who owns the move: batch mode, then a text selection, a running
// note drag, a header drag about to start, a pressed embed, and last the hover work. Each of them
// returns, so hover state stays unchanged while a gesture runs.
void NoteListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (batchMode()) {
        viewport()->setCursor(noteIndexAt(pos) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return;
    }
    if (_selecting && (event->buttons() & Qt::LeftButton)) {
        // Until the threshold is passed the press still counts as a click. With a drag distance of
        // 10, a move by (4, 3) adds up to 7 and changes nothing, while (7, 4) gives 11 and starts
        // selecting. The flag stays set, so moving back does not turn it into a click again.
        if (!_selecting->dragged &&
            (pos - _selecting->from).manhattanLength() >= QApplication::startDragDistance()) {
            _selecting->dragged = true;
            // A drag over the text selects it: the card neither opens nor starts a note drag.
            if (CardProvider* p = providerFor(_selecting->index)) {
                p->cancelScheduledTap();
            }
        }
        if (_selecting->dragged) {
            extendSelection(pos);
        }
        return;
    }
    if (!_draggedNote.isEmpty()) {
        moveNoteDrag(event->globalPosition().toPoint());
        return;
    }
    if (_dragFrom && (event->buttons() & Qt::LeftButton) &&
        (pos - *_dragFrom).manhattanLength() >= QApplication::startDragDistance()) {
        const ContentBean* note = noteAt(_pressIndex);
        // Cleared before the drag starts, so one press starts at most one drag. The note is the
        // one pressed, whatever card the pointer is over by now.
        _dragFrom.reset();
        if (note) {
            startNoteDrag(*note, event->globalPosition().toPoint());
        }
        return;
    }
    if (_embedHoldsPress && _deps.documents) {
        const CardLayout& l = layoutOf(_pressIndex);
        if (QTextDocument* doc = _painter.document(l)) {
            // The embed follows the pointer even outside its card, so positions are taken from the
            // pressed card. With the pointer at (300, 500), the card at (20, 400) and its text at
            // (16, 40), the document gets (264, 60).
            _deps.documents->move(doc, pos - cardRect(_pressIndex).topLeft() - l.text.topLeft());
        }
        return;
    }
    const int index = noteIndexAt(pos);
    // Clearing is needed only when the pointer changes cards. It goes through the old note's key,
    // and an index without a note has nothing to clear.
    if (index != _hoverIndex) {
        if (const ContentBean* old = noteAt(_hoverIndex)) {
            CardState& s = _states[stateKey(*old)];
            s.hovered = false;
            s.hoveredAction.reset();
            s.hoveredRecord.clear();
            s.hoveredRecordAction.reset();
            if (old->encipherStatus == 1) {
                s.revealed = false;  // the mask returns when the pointer leaves
            }
        }
        _hoverIndex = index;
    }
    if (const ContentBean* note = noteAt(index)) {
        CardState& s = _states[stateKey(*note)];
        s.hovered = true;
        const CardLayout& l = layoutOf(index);
        // The record under the pointer shows its actions (before they are hit-tested).
        const CardHit plain = _painter.hitTest(l, pos - cardRect(index).topLeft());
        // Lists that do not act on records (the quotes dialog) show them without actions.
        const bool recordActions = _deps.appendRecords.actions || _deps.appendRecords.edit;
        s.hoveredRecord = plain.record >= 0 && recordActions ? l.records[plain.record].key : QString();
        // Tested a second time because the record key just stored in the state is what lets that
        // record's actions be hit. The first test, made without state, could only tell which
        // record is under the pointer.
        const CardHit hit = _painter.hitTest(l, pos - cardRect(index).topLeft(), &s);
        s.hoveredAction = hit.kind == CardHitKind::action ? hit.action : std::nullopt;
        s.hoveredRecordAction = hit.kind == CardHitKind::recordAction ? hit.recordAction : std::nullopt;
        // These two are the buttons showHoverMenu has lines for.
        const bool menuAnchor = s.hoveredAction && (*s.hoveredAction == cards::HeaderActionId::append ||
                                                    *s.hoveredAction == cards::HeaderActionId::copy);
        if (_hoverMenu) {
            // True only on entering a button or passing to another one, so moves within the same
            // button do not report it again.
            if (menuAnchor && (index != _menuIndex || s.hoveredAction != _menuAction || !_anchorHovered)) {
                // Closed while _menuIndex and _menuAction still name the old button; they are
                // replaced just below. Coming back to the same button leaves its open menu alone.
                if (_hoverMenu->isOpen() && (index != _menuIndex || s.hoveredAction != _menuAction)) {
                    _hoverMenu->close();
                }
                // Set before anchorEntered, because showHoverMenu reads the card and the action
                // from these fields.
                _menuIndex = index;
                _menuAction = s.hoveredAction;
                _anchorHovered = true;
                _hoverMenu->anchorEntered();
            } else if (!menuAnchor && _anchorHovered) {
                // The index and action are kept, so a return to this button is recognised as the
                // same one.
                _anchorHovered = false;
                _hoverMenu->anchorLeft();
            }
        }
        viewport()->setCursor(hit.kind == CardHitKind::header && layoutOf(index).model.draggable
                                  ? Qt::SizeAllCursor
                              : hit.kind == CardHitKind::text ? Qt::IBeamCursor
                              : hit.kind == CardHitKind::none || hit.kind == CardHitKind::body ||
                                      hit.kind == CardHitKind::record
                                  ? Qt::ArrowCursor
                                  : Qt::PointingHandCursor);
    }
    // Text hover rests while the left button is held.
    if (!(event->buttons() & Qt::LeftButton)) {
        hoverText(index, pos);
    }
    viewport()->update();
}

// Ends whatever the press began. The embed is served first, while _embedHoldsPress still tells
// that it holds the press, and it gets its release even when the pointer has left the card.
void NoteListView::mouseReleaseEvent(QMouseEvent* event) {
    if (_embedHoldsPress && _deps.documents) {
        const CardLayout& l = layoutOf(_pressIndex);
        if (QTextDocument* doc = _painter.document(l)) {
            _deps.documents->release(
                doc, event->position().toPoint() - cardRect(_pressIndex).topLeft() - l.text.topLeft());
        }
    }
    // Cleared even when the document was not found, so the next move is not sent to an embed.
    _embedHoldsPress = false;
    _dragFrom.reset();
    if (!_draggedNote.isEmpty()) {
        finishNoteDrag();
    }
    if (_selecting) {
        // Only a selection that was really dragged is handed on; a click that never passed the
        // threshold leaves the select text as it was.
        if (_selecting->dragged && _deps.listOperations) {
            _deps.listOperations->setSelectText(selectedText());
        }
        _selecting.reset();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void NoteListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = noteIndexAt(event->position().toPoint());
    const ContentBean* note = noteAt(index);
    if (!note || event->button() != Qt::LeftButton) {
        return;
    }
    if (batchMode()) {
        return;  // the second press of the double click ticked already
    }
    const CardLayout& l = layoutOf(index);
    // Tested without the card's state: only the record or the kind of area matters here, not a
    // record's hover actions.
    const CardHit hit = _painter.hitTest(l, event->position().toPoint() - cardRect(index).topLeft());
    if (hit.record >= 0) {
        // A double click on a record edits the record, and the note's detail does not open.
        if (CardProvider* p = providerFor(index)) {
            p->cancelScheduledTapAfterDoubleTap();
        }
        // Copied because editing may change the list that the note pointer leads into.
        const ContentBean parent = *note;
        editRecord(parent, l.records[hit.record].record);
        return;
    }
    // Buttons, chips and the header have no double click meaning, and a tap pending on the card is
    // left as it is.
    if (hit.kind != CardHitKind::text && hit.kind != CardHitKind::body && hit.kind != CardHitKind::media) {
        return;
    }
    // A double tap edits and never opens: the single tap its first click scheduled is dropped.
    if (CardProvider* p = providerFor(index)) {
        p->cancelScheduledTapAfterDoubleTap();
    }
    // The pending tap is already dropped at this point, so a double click on a note that cannot be
    // edited, or in the quote dialog, neither edits nor opens it.
    const bool editable = ContentUtils::getIsEdit(*note) && _deps.showType != NoteShowType::quoteDialog;
    if (editable && _deps.operations) {
        _deps.operations->contentOperation(*note, QStringLiteral("edit"), index);
    }
}

void NoteListView::wheelEvent(QWheelEvent* event) {
    if (_hoverMenu) {
        _hoverMenu->scrolled();  // a menu would float away from its button
    }
    const QPoint pos = event->position().toPoint();
    const int index = noteIndexAt(pos);
    // The text under the pointer is offered the wheel before the list. If it takes it, the list
    // does not scroll and no load check is needed.
    if (noteAt(index) && _deps.documents) {
        const CardLayout& l = layoutOf(index);
        const QPoint local = pos - cardRect(index).topLeft();
        if (l.text.contains(local)) {
            if (QTextDocument* doc = _painter.document(l);
                doc && _deps.documents->wheel(doc, local - l.text.topLeft(), event->angleDelta(),
                                              event->modifiers())) {
                return;  // a table inside the text scrolled sideways
            }
        }
    }
    QAbstractScrollArea::wheelEvent(event);
    scheduleLoadCheck();  // also at the very end, where the wheel moves nothing
}

// Once the pointer is outside no further move arrives to clear the last card, so the same clearing
// as on a change of cards is done here.
void NoteListView::leaveEvent(QEvent* event) {
    hoverText(-1, {});
    if (_hoverMenu && _anchorHovered) {
        // Lowered so that the exit is reported once and a return to the same button counts as a
        // new entry.
        _anchorHovered = false;
        _hoverMenu->anchorLeft();
    }
    if (const ContentBean* old = noteAt(_hoverIndex)) {
        CardState& s = _states[stateKey(*old)];
        s.hovered = false;
        s.hoveredAction.reset();
        s.hoveredRecord.clear();
        s.hoveredRecordAction.reset();
        if (old->encipherStatus == 1) {
            s.revealed = false;
        }
    }
    // No card is hovered now, so the next move has no old card to clear, even if the list has
    // changed in between.
    _hoverIndex = -1;
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

}  // namespace vorlen::notes::ui
