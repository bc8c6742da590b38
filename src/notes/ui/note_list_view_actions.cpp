// The note list's actions: header buttons, menus, taps on a card's body, the append records'
// actions, the expansion of long texts and records with the floating "收起", and the
// file-summary row's requests.
#include <QContextMenuEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "controls/card_expand_controller.h"
#include "controls/media/ui/note_image_grid.h"
#include "controls/menu_entries.h"
#include "controls/read_only_text.h"
#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/by_quote_widget.h"
#include "controls/ui/drop_menu_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/native_context_menu.h"

#include "foundation/local_log.h"
#include "notes/card_provider.h"
#include "notes/cards/card_operations.h"
#include "notes/cards/card_rules.h"
#include "notes/cards/file_summary_actions.h"
#include "notes/cards/hover_menu_state.h"
#include "notes/cards/link_parse_tasks.h"
#include "notes/composer/append/append_record_list_rules.h"
#include "notes/composer/append/ui/append_record_delete.h"
#include "notes/content_utils.h"
#include "notes/operations/content_list_controller.h"
#include "notes/ui/card_body_rows.h"
#include "notes/ui/hover_menu_popup.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::notes::ui {

// The kind of body picks the road: a location goes to the map right away, an empty body or a list
// without openOnTap does nothing, and the rest opens through a tap the card's provider schedules.
// The location test stands first, so a map still opens where openOnTap is off.
void NoteListView::bodyTap(const ContentBean& note, int index, const std::optional<ContentBean>& record) {
    if (!_deps.operations) {
        return;
    }
    if (cards::bodyKindForType(note.type.value_or(QString())) == cards::BodyKind::location) {
        // A location opens its place on the map and never the detail.
        const QString where = note.attr ? note.attr->value(QStringLiteral("location")).toString() : QString();
        // The place must yield a map address that also passes isOpenableUrl. When either fails,
        // the tap ends here without falling through to the note's detail.
        if (const auto url = cards::locationMapUrl(where, _deps.mapBase);
            url && cards::isOpenableUrl(url->toString())) {
            _deps.operations->openUrl(url->toString());
        }
        return;
    }
    if (cards::bodyKindForType(note.type.value_or(QString())) == cards::BodyKind::empty || !_deps.openOnTap) {
        return;
    }
    CardProvider* provider = providerFor(index);
    if (!provider) {
        return;
    }
    // The scheduled action runs after this call has returned, when the caller's reference may no
    // longer hold. It therefore keeps its own copy of the note and a guarded pointer to the list.
    const ContentBean copy = note;
    QPointer<NoteListView> self = this;
    provider->scheduleTapAction([self, copy, record] {
        if (!self || !self->_deps.operations) {
            return;
        }
        if (record) {
            self->_deps.operations->openAppendRecord(copy, *record);
        } else {
            self->_deps.operations->openNote(copy);
        }
    });
}

// Returns true when the press belonged to one of the body's own controls, even if a missing
// service or an unmet condition left it without effect. False means the press hit none of them and
// is left to the caller.
bool NoteListView::bodyRowPress(const ContentBean& note, int index, MediaPart part, int width, QPoint local) {
    using body_rows::Target;
    // Withdraws the tap that bodyTap may have scheduled on the same provider; otherwise a press on
    // a control would also open the note behind it.
    auto takeTap = [&] {
        if (CardProvider* p = providerFor(index)) {
            p->cancelScheduledTap();
        }
    };
    switch (body_rows::target(note, part, width, local, _deps.linkParse != nullptr)) {
        case Target::none:
            return false;
        case Target::extractCancel:
            takeTap();
            // An extraction still running asks for confirmation first, because cancelling gives up
            // work in progress.
            if (cards::linkBusy(note) && note.parseLinkStatus() != ParseLinkStatus::failed) {
                confirmCancelParse(note);
            } else if (_deps.linkParse) {
                _deps.linkParse->cancelParseTask(note);  // a failed extraction stops at once
            }
            return true;
        // Both retries share one road: the whole link is parsed again, whichever of the two rows
        // was pressed.
        case Target::extractRetry:
        case Target::summaryRetry:
            takeTap();
            if (_deps.linkParse) {
                _deps.linkParse->reParseTask(note);
            }
            return true;
        case Target::summaryVideo: {
            takeTap();
            const cards::SummaryVideoOpen open = cards::summaryVideoOpen(note);
            if (open.target == cards::SummaryVideoTarget::systemOpener && _deps.operations) {
                _deps.operations->openUrl(open.url);
            } else if (open.target == cards::SummaryVideoTarget::webPage) {
                vl_web_url::skipWeb(VLWebUrl::extractUrl, this,
                                    controls::NoteImageGrid::extractPageQuery(note.attachment->first()));
            }
            return true;
        }
        // The row takes the press whatever the summary's state, so an unfinished summary does not
        // open the note by the ordinary tap either.
        case Target::summaryRow:
            takeTap();
            // Only a done summary with something collected opens the note.
            if (note.shareParseStatus.value_or(0) == 2 && note.attachment && !note.attachment->isEmpty() &&
                _deps.operations) {
                _deps.operations->openNote(note);
            }
            return true;
    }
    return false;
}

void NoteListView::confirmCancelParse(const ContentBean& note) {
    if (!_deps.linkParse) {
        return;
    }
    // The confirm callback has to exist before the dialog it closes. It gets a shared slot
    // instead, filled once the dialog is built; the QPointer inside turns null if the dialog goes
    // first.
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    QPointer<NoteListView> self = this;
    auto* dialog = new controls::AffirmDialogWidget(window(), QStringLiteral("提示"),
                                                    QStringLiteral("确定要取消提取内容吗？"),
                                                    QStringLiteral("确定"), {}, [holder, self, note] {
                                                        if (*holder) {
                                                            (*holder)->accept();
                                                        }
                                                        // show() returns at once, so time passes before the
                                                        // answer. The list and its parse service are checked
                                                        // again at that moment.
                                                        if (self && self->_deps.linkParse) {
                                                            self->_deps.linkParse->cancelParseTask(note);
                                                        }
                                                    });
    *holder = dialog;
    // The dialog frees itself on closing, since nothing here keeps an owning pointer to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("cancelParseDialog"));
    dialog->show();
}

// Turns a header button into an operation on the note. Without operations no button does anything,
// not even a warning.
void NoteListView::handleAction(const ContentBean& note, int index, cards::HeaderActionId id) {
    using cards::HeaderActionId;
    cards::CardOperations* ops = _deps.operations;
    if (!ops) {
        return;
    }
    // Asks first whether the operation is refused while the note uploads; a refusal shows its
    // message and the operation is not started. Append and the to-do toggle go through here.
    auto guarded = [&](const QString& op) {
        if (const auto refusal = cards::refusalWhileUploading(note, op)) {
            ops->warn(*refusal);
            return;
        }
        ops->contentOperation(note, op, index);
    };
    switch (id) {
        case HeaderActionId::resend:
            ops->fileReUpload(note);
            break;
        case HeaderActionId::edit:
            ops->contentOperation(note, QStringLiteral("edit"), index);
            break;
        // Dimmed buttons still answer a click, with a warning that the voice must be transcribed
        // first.
        case HeaderActionId::editDimmed:
        case HeaderActionId::copyDimmed:
            ops->warn(QStringLiteral("请先将语音转写后再操作"));
            break;
        case HeaderActionId::append:
            guarded(QStringLiteral("append"));
            break;
        case HeaderActionId::todo:
            guarded(note.is_todo == 1 ? QStringLiteral("cancelTodo") : QStringLiteral("todo"));
            break;
        case HeaderActionId::copy:
            ops->contentOperation(note, QStringLiteral("copy"), index);
            break;
        case HeaderActionId::share:
            ops->contentOperation(note, QStringLiteral("share"), index);
            break;
        case HeaderActionId::draftTag:
            // The draft reopens in the note's edit.
            ops->contentOperation(note, QStringLiteral("edit"), index);
            break;
        // A waiting button takes the click and does nothing.
        case HeaderActionId::waiting:
            break;
    }
}

// Serves two menus from one entry point: with information it is the header's drop menu, without it
// the native right-click menu. Both filter their entries through offers() and end in
// runMenuOperation.
void NoteListView::openMoreMenu(const ContentBean& note, int index, QPoint globalPos, bool withInformation) {
    MenuContext context;
    context.quoteDialog = _deps.showType == NoteShowType::quoteDialog;
    context.inBook = _deps.inBook && _deps.inBook();
    if (withInformation) {
        openDropMenu(note, index, context);
        return;
    }
    // The right click: the card's operations, a separator between each.
    QList<OperateItem> items;
    for (const OperateItem& item : ContentUtils::setOperateList(note, ContentUtils::flagsOf(note), context)) {
        if (!item.isDivider && offers(item.value)) {
            items.append(item);
        }
    }
    // No value means there is nothing to show, so no empty menu pops up.
    const auto operations = controls::menu_entries::contextOperations(items, std::nullopt, false);
    if (!operations) {
        return;
    }
    // The menu runs its own loop: the list may change under it, so the note is held by value.
    const ContentBean copy = note;
    QPointer<NoteListView> self(this);
    const std::optional<QString> chosen = controls::popUpContextMenu(
        this, window()->mapFromGlobal(globalPos), controls::menu_entries::nativeItems(*operations),
        QStringLiteral("cardMenu"));
    // The list may have been destroyed while the menu's loop ran, so self is tested before any
    // member is touched.
    if (chosen && self) {
        runMenuOperation(copy, index, *chosen);
    }
}

void NoteListView::openDropMenu(const ContentBean& note, int index, const MenuContext& context) {
    // The header's more button: the shared drop menu (a row of everyday actions, then titled
    // groups) under the painted face, which is green while the menu stands.
    QList<OperateGroup> groups = ContentUtils::setOperateGroups(note, ContentUtils::flagsOf(note), context);
    // Entries the list does not offer are removed before the emptiness test below, so a menu whose
    // entries are all filtered away does not open.
    for (OperateGroup& group : groups) {
        group.items.removeIf([this](const OperateItem& item) { return !offers(item.value); });
    }
    // Also true for a list without groups. The test comes before the quote line and the
    // information entry are created, so returning here leaves no new widget behind.
    if (std::all_of(groups.cbegin(), groups.cend(),
                    [](const OperateGroup& g) { return g.items.isEmpty(); })) {
        return;
    }
    // Under the entries: folder, word count, creation and last edit time.
    const qint64 folderId = note.folderId.value_or(0);
    // A folder id of 0, or none, means no lookup and an empty path.
    const QString path = folderId >= 1 && _deps.folderPath ? _deps.folderPath(folderId) : QString();
    // Last in the information: how many notes quote this one; a tap opens them.
    auto opened = std::make_shared<QPointer<controls::PopupMenuOverlay>>();
    // Stays null when the count is below 1 or cannot be asked, and the information entry is then
    // built without a quote line.
    controls::ByQuoteWidget* quotedBy = nullptr;
    const qint64 quoting = _deps.byQuoteCount ? _deps.byQuoteCount(note.unique_id.value_or(QString())) : 0;
    if (quoting >= 1) {
        // This widget is made before the menu that will hold it, so it reaches the menu through
        // the shared slot filled after showDropMenu. The menu closes first, then the quoting notes
        // open.
        quotedBy = new controls::ByQuoteWidget(quoting, [opened, open = _deps.openByQuote, note] {
            if (*opened) {
                (*opened)->close(std::nullopt);
            }
            if (open) {
                open(note);
            }
        });
    }
    controls::ExpandPopupMenuItem* info = controls::noteInformationEntry(
        path, int(note.textCount()), note.getCreateTimeYMDHM(), note.getUpdateTime(), true, quotedBy);
    info->setObjectName(QStringLiteral("noteInformation"));
    const QString key = stateKey(note);
    // The layout keeps the button in card coordinates; adding the card's corner gives viewport
    // coordinates. A button at (300, 10) in a card at (16, 200) is anchored at (316, 210).
    const QRect face = layoutOf(index).more.translated(cardRect(index).topLeft());
    QPointer<NoteListView> self(this);
    const ContentBean copy = note;
    controls::PopupMenuOverlay* menu = controls::showDropMenu(
        viewport(), face, groups,
        [self, copy, index](const QString& value) {
            if (self) {
                self->runMenuOperation(copy, index, value);
            }
        },
        info,
        [self, key] {
            // The open mark is cleared by the note's key rather than its index, so it still finds
            // the right card if the list was reordered while the menu stood.
            if (self) {
                self->_states[key].menuOpen = false;
                self->viewport()->update();
            }
        });
    *opened = menu;
    // The mark is set only when a menu really came up; otherwise no closing callback would be
    // expected to clear it and the button would stay green.
    if (menu) {
        menu->setObjectName(QStringLiteral("moreMenu"));
        _states[key].menuOpen = true;
        viewport()->update();
    }
}

// The common end of the right-click and drop menus. The upload refusal is asked here, at the time
// of the choice, for whichever operation was picked.
void NoteListView::runMenuOperation(const ContentBean& note, int index, const QString& op) {
    if (!_deps.operations) {
        return;
    }
    if (const auto refusal = cards::refusalWhileUploading(note, op)) {
        _deps.operations->warn(*refusal);
        return;
    }
    _deps.operations->contentOperation(note, op, index);
}

// Chooses one menu by what lies under the pointer, from the most specific to the general: a
// record's media, a picture of the note, selected text in this card, and last the card itself.
void NoteListView::contextMenuEvent(QContextMenuEvent* event) {
    const int index = noteIndexAt(event->pos());
    const ContentBean* note = noteAt(index);
    // No menu while the note is edited inline or notes are ticked; the entries are the card's
    // flat menu.
    if (!note || note->isEdit.value_or(false) || batchMode()) {
        return;
    }
    const CardLayout& l = layoutOf(index);
    const CardHit hit = _painter.hitTest(l, event->pos() - cardRect(index).topLeft());
    if (hit.record >= 0) {
        // A record keeps the note's own menu closed; its video or pictures have their own.
        if (hit.kind == CardHitKind::recordMedia &&
            (hit.part == MediaPart::video || hit.part == MediaPart::pictures)) {
            // Copied out of the layout, because the layout may be rebuilt while the menu's loop
            // runs.
            const ContentBean record = l.records[hit.record].record;
            if (hit.part == MediaPart::pictures) {
                // Its "复制" and "附件另存为" take the picture under the pointer.
                (void)prepareCopyImage(record, hit.local);
            }
            openRecordMenu(record, event->globalPos());
        }
        return;
    }
    if (hit.kind == CardHitKind::media && hit.part == MediaPart::pictures && _deps.listOperations) {
        // A point in the picture area that hits no picture gives no value, and the right click
        // goes on to the selection and card menus below.
        if (const std::optional<CardPicture> picture = prepareCopyImage(*note, hit.local)) {
            openPictureMenu(*note, *picture, event->globalPos());
            return;
        }
    }
    // The selection must belong to the card under the pointer; text selected in another card
    // leaves this card its full menu.
    if (_selectionNote == stateKey(*note) && !selectedText().isEmpty()) {
        // Text is selected in this card: "复制" alone, which copies the selection.
        const ContentBean copy = *note;
        QPointer<NoteListView> self(this);
        const QList<controls::NativeMenuItem> only{
            {controls::NativeMenuItem::Kind::normal, QStringLiteral("复制"), QStringLiteral("copy"), false}};
        // With a single entry, knowing that something was chosen is enough, so the returned value
        // itself is not read.
        if (controls::popUpContextMenu(this, window()->mapFromGlobal(event->globalPos()), only,
                                       QStringLiteral("selectionMenu")) &&
            self && _deps.operations) {
            _deps.operations->contentOperation(copy, QStringLiteral("copy"), index);
        }
        return;
    }
    openMoreMenu(*note, index, event->globalPos(), false);
}

// Parent and record come by value, so they hold even if an action here causes the list to change
// its notes.
void NoteListView::recordAction(ContentBean parent, int index, ContentBean record,
                                AppendRecordCardRules::ActionKind kind) {
    using Kind = AppendRecordCardRules::ActionKind;
    switch (kind) {
        case Kind::edit:
            editRecord(std::move(parent), std::move(record));
            break;
        case Kind::copy:
            AppendRecordCardRules::copy(record);
            break;
        case Kind::remove:
            // The record leaves its parent, which the page shows again through its list host.
            confirmAppendRecordDelete(window(), parent, record, _deps.appendRecords);
            break;
        case Kind::share:
            // The records' own share callback takes precedence. The general share operation steps
            // in when none is set, with the record as its subject but the index of the card in the
            // list.
            if (_deps.appendRecords.share) {
                _deps.appendRecords.share(record);
            } else if (_deps.operations) {
                _deps.operations->contentOperation(record, QStringLiteral("share"), index);
            }
            break;
    }
}

void NoteListView::editRecord(ContentBean parent, ContentBean record) {
    if (_deps.appendRecords.edit) {
        _deps.appendRecords.edit(parent, record);
    }
    // Runs after the edit callback, and also when none is set.
    AppendRecordCardRules::reportEdit();
}

// Entries are filtered by offers() as in the card's menus, but the choice goes to the list's
// operations first and to the card operations only when those are absent.
void NoteListView::openRecordMenu(ContentBean record, QPoint globalPos) {
    QList<OperateItem> items = AppendRecordCardRules::popUpEntries(record);
    items.removeIf([this](const OperateItem& item) { return !offers(item.value); });
    QPointer<NoteListView> self(this);
    const std::optional<QString> chosen = controls::popUpContextMenu(
        this, window()->mapFromGlobal(globalPos), controls::menu_entries::nativeItems(items),
        QStringLiteral("appendRecordMenu"));
    if (!chosen || !self) {
        return;
    }
    const QString value = *chosen;
    // The same roads as the note cards' menu: the list's copy (as a picture) and its save.
    if (_deps.listOperations) {
        OperationArgs args;
        if (value == QLatin1String("copy")) {
            args.isCopyType = CopyType::image;
        }
        (void)_deps.listOperations->contentOperation(record, value, args);
    } else if (_deps.operations) {
        // No list index is passed into this method, so -1 goes along in its place.
        _deps.operations->contentOperation(record, value, -1);
    }
}

// Finds the picture at a point in the note's picture area and, as a side effect, starts loading
// it. It must run before the menu opens to give the load a head start; no value means the point is
// on no picture.
std::optional<CardPicture> NoteListView::prepareCopyImage(const ContentBean& note, QPoint local) {
    const std::optional<CardPicture> picture =
        _deps.media ? _deps.media->pictureAt(note, MediaPart::pictures, local) : std::nullopt;
    if (picture && _deps.listOperations) {
        // Loads while the menu stands, so that "复制" and "附件另存为" find the bytes.
        (void)_deps.listOperations->imageCopy(picture->path, picture->fileId);
    }
    return picture;
}

void NoteListView::openPictureMenu(ContentBean note, CardPicture picture, QPoint globalPos) {
    MenuContext context;
    context.quoteDialog = _deps.showType == NoteShowType::quoteDialog;
    context.inBook = _deps.inBook && _deps.inBook();
    const QList<OperateItem> items = ContentUtils::setOperateList(note, ContentUtils::flagsOf(note), context);
    // Over a picture the four picture operations stand in for the card's own entries.
    const auto operations = controls::menu_entries::contextOperations(items, CopyType::image, false);
    if (!operations) {
        return;
    }
    QList<OperateItem> offered = *operations;
    offered.removeIf([this](const OperateItem& item) { return !offers(item.value); });
    // After the menu only this controller and local values are used. Guarding the controller is
    // therefore enough, and the list view itself is not touched again.
    QPointer<ContentListController> list = _deps.listOperations;
    const std::optional<QString> chosen = controls::popUpContextMenu(
        this, window()->mapFromGlobal(globalPos), controls::menu_entries::nativeItems(offered),
        QStringLiteral("pictureMenu"));
    if (!chosen || !list) {
        return;
    }
    // The AI actions open the preview at the right-clicked attachment.
    int resIndex = 0;
    const MediaList media = note.attachment.value_or(MediaList{});
    // Turns the picture's file id into its position among the attachments. With ids A, B, C and a
    // click on B the index is 1; without a match it stays 0, the first attachment.
    for (int i = 0; i < media.size(); ++i) {
        if (media[i].id == picture.fileId) {
            resIndex = i;
            break;
        }
    }
    OperationArgs args;
    args.isCopyType = CopyType::image;
    args.rightClickResIndex = resIndex;
    (void)list->contentOperation(note, *chosen, args);
}

// Takes a card's new height after its expansion changed. The height is stored first, since the
// tops of the rows after it follow from it, and the scroll range is renewed last so that callers
// can place the scroll bar against the new maximum.
void NoteListView::remeasure(int noteIndex) {
    for (Row& row : _rows) {
        if (row.noteIndex == noteIndex) {
            row.height = layoutOf(noteIndex).height;
            break;
        }
    }
    recomputeTops();
    updateScrollRange();
}

// Distance from the end of the list, the measure used for a reversed list. With a maximum of 1000
// and a value of 700 it is 300.
double NoteListView::bottomOffset() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

void NoteListView::setBottomOffset(double offset) {
    QScrollBar* bar = verticalScrollBar();
    // The inverse of bottomOffset: if the maximum has grown from 1000 to 1400, an offset of 300
    // now means a value of 1100. The range must be up to date before this is called.
    bar->setValue(bar->maximum() - int(std::lround(offset)));
    _atEnd = atNewestEnd();
}

// Toggles a note's long text and then moves the scroll bar to suit the new height. The old layout
// and position are read first, then the state changes, the row is remeasured, and the jump is
// worked out from the old figures.
void NoteListView::setTextExpanded(int noteIndex, bool expanded) {
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return;
    }
    const QString id = stateKey(*note);
    // A copy, not a reference: the text height from before the toggle is still needed after
    // remeasure.
    const CardLayout before = layoutOf(noteIndex);
    // How much of the text lies above the viewport.
    const double cutTop = std::max(0, -(cardRect(noteIndex).top() + before.text.top()));
    QScrollBar* bar = verticalScrollBar();
    // Read before remeasure changes the range, and from the same end that the target will be
    // applied to.
    const double pixels = _reverse ? bottomOffset() : bar->value();
    _expand->setExpanded(id, expanded);
    // A collapsed text no longer needs the floating button, so its registration is dropped at once
    // rather than at the next check.
    if (!expanded) {
        _expand->unregisterFloatingNote(id);
    }
    remeasure(noteIndex);
    const controls::read_only_text::ListJump jump{pixels, cutTop, before.textGeometry.textHeight,
                                                  AppendRecordListRules::lineHeight(1.0)};
    LogUtils::i(QStringLiteral("%1 info:top %2,textHeight:%3")
                    .arg(expanded ? QStringLiteral("反转列表-展开笔记") : QStringLiteral("反转列表-折叠笔记"))
                    .arg(cutTop)
                    .arg(before.textGeometry.textHeight));
    // No value means the toggle calls for no jump, and the scroll bar is left as remeasure set it.
    if (const std::optional<double> target = controls::read_only_text::listTarget(jump, expanded, _reverse)) {
        _reverse ? setBottomOffset(*target) : bar->setValue(int(std::lround(*target)));
    }
    viewport()->update();
}

// The same sequence as setTextExpanded, for the block of append records. Two keys are in play: the
// expansion state is kept under the note's unique id, while the floating button knows the block by
// its appendUniqueId.
void NoteListView::setRecordsExpanded(int noteIndex, bool expanded) {
    const ContentBean* note = noteAt(noteIndex);
    if (!note) {
        return;
    }
    const QString uid = note->unique_id.value_or(QString());
    const QString listId = AppendRecordListRules::appendUniqueId(*note);
    const CardLayout before = layoutOf(noteIndex);
    const double hiddenTop = std::max(0, -(cardRect(noteIndex).top() + before.recordsBlock.top()));
    QScrollBar* bar = verticalScrollBar();
    const double pixels = _reverse ? bottomOffset() : bar->value();
    AppendRecordListRules::setExpanded(uid, expanded);
    if (!expanded) {
        _expand->unregisterFloatingNote(listId);
    }
    remeasure(noteIndex);
    // Fetched after remeasure, so it describes the toggled card, while the copy above still
    // describes the old one.
    const CardLayout& after = layoutOf(noteIndex);
    // Opening: the natural height of every record; closing: the block with the button's room.
    const double measured = expanded ? after.recordsContentHeight : before.recordsBlock.height();
    LogUtils::i(QStringLiteral("%1 info:top %2,textHeight:%3")
                    .arg(expanded ? QStringLiteral("反转列表-展开追记") : QStringLiteral("反转列表-折叠追记"))
                    .arg(hiddenTop)
                    .arg(measured));
    const double target = AppendRecordListRules::listOffset(
        pixels, expanded, measured, AppendRecordListRules::lineHeight(1.0), hiddenTop, _reverse);
    _reverse ? setBottomOffset(target) : bar->setValue(int(std::lround(target)));
    viewport()->update();
}

// The id may name a note's text or its record block, so both keys are compared for each note until
// one matches. A request for something already collapsed changes nothing.
void NoteListView::onCollapseRequested(const QString& id) {
    const QList<ContentBean>* list = notes();
    if (!list) {
        return;
    }
    for (int i = 0; i < list->size(); ++i) {
        const ContentBean& n = (*list)[i];
        if (AppendRecordListRules::appendUniqueId(n) == id) {
            if (AppendRecordListRules::isExpanded(n.unique_id.value_or(QString()))) {
                setRecordsExpanded(i, false);
            }
            return;
        }
        if (stateKey(n) == id) {
            if (_expand->isExpanded(id)) {
                setTextExpanded(i, false);
            }
            return;
        }
    }
}

// Gives a record's place in viewport coordinates, or an empty rectangle when the card has no
// layout, the record is not in it, or the collapsed block hides it entirely.
QRect NoteListView::recordRect(int noteIndex, const QString& recordId) const {
    const std::optional<CardLayout> l = cardLayout(noteIndex);
    if (!l) {
        return {};
    }
    for (const RecordLayout& r : l->records) {
        if (r.key == recordId) {
            // Only the part the collapsed block shows.
            return r.box.intersected(l->recordsBlock).translated(cardRect(noteIndex).topLeft());
        }
    }
    return {};
}

QWidget* NoteListView::floatingCollapse() const {
    return _floating && _floating->isVisible() ? _floating : nullptr;
}

// Gathers repeated requests into one check on the next turn of the event loop; while one is
// pending, further calls return at once.
void NoteListView::scheduleFloatingCheck() {
    if (_floatingScheduled) {
        return;
    }
    _floatingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a request made during it can schedule another round.
        _floatingScheduled = false;
        checkFloating();
    });
}

void NoteListView::checkFloating() {
    // An expanded text or record list that shows while its own collapse control does not.
    QStringList candidates;
    const QRect vp = viewport()->rect();
    // Only the rows in view: their tops grow down the list, so the walk starts at the first one.
    const int base = _rows.isEmpty() ? 0 : rowRect(_rows.first()).top() - _rows.first().top;
    for (int r = std::max(0, rowAtY(-base)); r < _rows.size(); ++r) {
        const QRect card = rowRect(_rows[r]);
        if (card.top() > vp.bottom()) {
            break;
        }
        if (card.bottom() < 0) {
            continue;
        }
        const ContentBean* note = noteAt(_rows[r].noteIndex);
        if (!note) {
            continue;
        }
        const CardLayout& l = layoutOf(_rows[r].noteIndex);
        const QString key = stateKey(*note);
        if (_expand->isExpanded(key) && l.textGeometry.buttonShown) {
            const QRect text = l.text.translated(card.topLeft());
            // The button's offset counts from the text's corner. Its size is raised to at least 1
            // by 1, because a QRectF without width or height intersects nothing and would pass for
            // out of view.
            const QRectF button(QPointF(text.topLeft()) + l.textGeometry.buttonOffset,
                                QSizeF(std::max(1.0, l.textGeometry.buttonWidth),
                                       std::max(1.0, l.textGeometry.buttonHeight)));
            if (text.intersects(vp) && !button.intersects(QRectF(vp))) {
                candidates << key;
            }
        }
        if (l.recordsExpanded && !l.recordsButton.isEmpty()) {
            const QRect block = l.recordsBlock.translated(card.topLeft());
            const QRect button = l.recordsButton.translated(card.topLeft());
            if (block.intersects(vp) && !button.intersects(vp)) {
                candidates << AppendRecordListRules::appendUniqueId(*note);
            }
        }
    }
    // The text or block that already has the floating button keeps it as long as it qualifies, so
    // the button does not jump between cards during scrolling. Otherwise the first candidate from
    // the top gets it.
    const std::optional<QString> current = _expand->floatingNoteId();
    if (current && candidates.contains(*current)) {
        return;
    }
    if (!candidates.isEmpty()) {
        _expand->registerFloatingNote(candidates.first());
    } else if (current || _expand->showFloatingButton()) {
        _expand->hideFloatingButton();
    }
}

// Keeps one actions object per note key, made on first request and reused afterwards, so a retry
// or close in progress is not lost between calls.
cards::FileSummaryActions& NoteListView::fileActions(const ContentBean& note) {
    const QString key = stateKey(note);
    cards::FileSummaryActions*& a = _fileActions[key];
    if (!a) {
        a = new cards::FileSummaryActions({_deps.client, _deps.store, _deps.userId},
                                          note.unique_id.value_or(QString()), this);
        // Defined after the object is created, because the lambda copies the pointer as it is at
        // this point. It mirrors both flags into the card's state and repaints, whichever of the
        // two signals came.
        auto sync = [this, key, a] {
            CardState& s = _states[key];
            s.fileRetrying = a->retrying();
            s.fileClosing = a->closing();
            viewport()->update();
        };
        connect(a, &cards::FileSummaryActions::retryingChanged, this, sync);
        connect(a, &cards::FileSummaryActions::closingChanged, this, sync);
    }
    return *a;
}

}  // namespace vorlen::notes::ui
