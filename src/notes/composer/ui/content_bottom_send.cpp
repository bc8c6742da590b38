// The composer's send road: the send key and its menu, Enter in the input, the send itself, and
// the tag and quote insertions with their pop-ups.
#include "notes/composer/ui/content_bottom.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/emoji_stack_widget.h"
#include "controls/ui/expand_dropdown_button.h"
#include "controls/ui/small_buttons.h"
#include "controls/ui/tooltips.h"
#include "editor/embed_catalogue.h"
#include "editor/key_value_access.h"
#include "editor/rich_document.h"
#include "editor/ui/ai_title_button.h"
#include "editor/ui/editor_popups.h"
#include "editor/ui/my_quill_editor.h"
#include "editor/ui/quill_toolbar.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/emoji_table.h"
#include "notes/composer/media_files.h"
#include "notes/composer/ui/composer_tag_input.h"
#include "notes/composer/ui/dictation_button.h"
#include "notes/composer/ui/dropped_files.h"

namespace vorlen::notes {

namespace {

// These strings are also what chooseSendKey writes to the store, so changing one changes the saved
// format. A value other than EnterAndShift is named "enter".
QString keyName(editor::KeyboardSetType key) {
    return key == editor::KeyboardSetType::EnterAndShift ? QStringLiteral("enterAndShift")
                                                         : QStringLiteral("enter");
}

}  // namespace

QString ContentBottom::sendHint() const {
    return sendKey() == editor::KeyboardSetType::EnterAndShift ? QStringLiteral("Shift + Enter")
                                                               : QStringLiteral("Enter");
}

// Builds a fresh menu on each call, so the check mark follows the key in force at that moment. A
// heading comes first, then one row per key; picking a row leads to chooseSendKey.
controls::PopupMenuOverlay* ContentBottom::openSendKeyMenu() {
    const auto& colors = Theme::current().colors;
    QList<QWidget*> entries;
    auto* title = controls::dialog_parts::text(QStringLiteral("快捷发送方式"), 14, QFont::Normal,
                                               colors.menuMutedText, nullptr);
    title->setWordWrap(false);
    // The heading carries no value and an empty callback, so picking it could change nothing.
    entries.append(new controls::ExpandPopupMenuItem(title, std::nullopt, {}, false, 37));
    const editor::KeyboardSetType current = sendKey();
    // The row callbacks hold a guarded pointer, which turns null if the bar is destroyed, so a
    // late pick is ignored.
    QPointer<ContentBottom> self(this);
    for (const editor::KeyboardSetType key :
         {editor::KeyboardSetType::Enter, editor::KeyboardSetType::EnterAndShift}) {
        auto* row = new QWidget();
        row->setFixedWidth(198);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        if (key == current) {
            auto* check = controls::dialog_parts::icon(QStringLiteral("assets/svg/ic_check.svg"), 16, row);
            check->setObjectName(QStringLiteral("sendKeyCheck"));
            check->setStyleSheet(QStringLiteral("background: %1;").arg(colors.controlHover.name()));
            h->addWidget(check);
        } else {
            // The row of the other key gets a blank of the icon's 16 px in place of the check.
            h->addSpacing(16);
        }
        const QString keys =
            key == editor::KeyboardSetType::Enter ? QStringLiteral("Enter") : QStringLiteral("Shift + Enter");
        auto* label = controls::dialog_parts::text(QStringLiteral("按 ") + keys + QStringLiteral(" 键发送"),
                                                   14, QFont::Normal, colors.menuLabel, row);
        label->setWordWrap(false);
        h->addWidget(label, 1);
        auto* entry = new controls::ExpandPopupMenuItem(
            row, QVariant(keyName(key)),
            [self, key] {
                if (self) {
                    self->chooseSendKey(key);
                }
            },
            true, 37);
        entry->setProperty(controls::kMenuValueProperty, keyName(key));
        entries.append(entry);
    }
    controls::PopupMenuStyle style;
    style.offset = QPointF(12, -140);
    style.cornerRadius = 8;
    style.minWidth = 198;
    auto* menu = new controls::PopupMenuOverlay(_sendArrow, std::move(entries), style);
    menu->setObjectName(QStringLiteral("sendKeyMenu"));
    return menu;
}

// Enter is the fallback when no send-key setting was supplied; the hint and the menu's check mark
// both rely on this.
editor::KeyboardSetType ContentBottom::sendKey() const {
    return _deps.sendKey ? _deps.sendKey->value() : editor::KeyboardSetType::Enter;
}

// Keeps the send key and the line-break key opposite, so one shortcut cannot do both. Choosing
// EnterAndShift makes Enter the line key and stores "enterAndShift" under keyBoardSendDataType and
// "enter" under keyBoardLineType. Each target is optional and is skipped when absent.
void ContentBottom::chooseSendKey(editor::KeyboardSetType key) {
    const editor::KeyboardSetType line = key == editor::KeyboardSetType::Enter
                                             ? editor::KeyboardSetType::EnterAndShift
                                             : editor::KeyboardSetType::Enter;
    if (_deps.sendKey) {
        _deps.sendKey->setValue(key);
    }
    if (_deps.lineKey) {
        _deps.lineKey->setValue(line);
    }
    if (_deps.store) {
        _deps.store->setValue(QStringLiteral("keyBoardLineType"), keyName(line));
        _deps.store->setValue(QStringLiteral("keyBoardSendDataType"), keyName(key));
    }
    if (_sendTip) {
        // Has to follow the setValue above, because sendHint reads the key back through sendKey.
        _sendTip->setMessage(sendHint());
    }
}

// Shared by the send button and the Enter key. The steps run in a fixed order: ask for a refusal,
// stop dictation, copy the input, then record. A refusal therefore leaves a running dictation
// going as well.
void ContentBottom::sendData() {
    if (!_controller || !_quill) {
        return;
    }
    // Refused before anything is written: the input stays as typed.
    if (const auto refusal = _controller->refusalBeforeSend()) {
        ToastUtil::showWaringToast(*refusal);
        return;
    }
    // Nothing dictated may land in the input once its text is taken.
    if (_dictation) {
        _dictation->stopForSubmit();
    }
    // The rich delta and the plain text are taken one after the other from the same document, so
    // they describe the same content. Both must be set before recordMessage, which is given no
    // arguments.
    _controller->mainContent = _quill->document()->delta().toJson();
    _controller->mainContentStr = _quill->plainText();
    // The controller empties the input once the note is stored; a refused store keeps it.
    _controller->recordMessage();
}

// The tag input gets the first say: if it reports that it used the key to put a tag in the
// content, nothing is sent. Otherwise its hover state is reset before the send.
void ContentBottom::handleEnterPressed() {
    if (setTagInContent()) {
        return;
    }
    if (_tagInput) {
        _tagInput->resetHoverTagState();
    }
    sendData();
}

// Has no null check, because a reference must be returned: call it only while the bar has a
// controller.
const QList<TagList>& ContentBottom::activeTags() const {
    return _controller->activeTagList();
}

// False also covers a bar without a tag input, which lets Enter go on to the send.
bool ContentBottom::setTagInContent() {
    return _tagInput && _tagInput->setTagInContent();
}

void ContentBottom::triggerInsertion(const QString& trigger) {
    if (_tagInput) {
        _tagInput->triggerInsertion(trigger);
    }
}

editor::TagPopupView* ContentBottom::tagPopup() const {
    return _tagInput ? _tagInput->tagPopup() : nullptr;
}

editor::NoteListPopupView* ContentBottom::notePopup() const {
    return _tagInput ? _tagInput->notePopup() : nullptr;
}

// Returns true when the text was sent off as a note of its own and false when nothing was done
// with it, so the caller can tell whether the paste is already dealt with.
bool ContentBottom::beforePastePlainText(const QString& text) {
    if (!_controller || !_controller->shouldPasteAsTxt(text)) {
        return false;
    }
    _controller->sendPasteAsTxtNote(text);
    return true;
}

}  // namespace vorlen::notes
