/*
 * Keeps a copy of the manager's theme list and splits it by whether a theme's blocks contain the
 * note's id. A move changes that copy first and emits changed, then waits for the manager to save;
 * a failed save puts the old values back. Each themeChanged from the manager reloads the whole
 * copy, also in the middle of a move.
 */
#include "discovery/theme_with_note_dialog_logic.h"

#include <QPointer>

#include "discovery/theme_manager.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"

namespace vorlen::discovery {

namespace {

// A theme without a block list counts as not holding the note, so it is offered for moving in.
bool holds(const ThemeCover& theme, const QString& uid) {
    return theme.blocks && theme.blocks->contains(uid);
}

}  // namespace

ThemeWithNoteDialogLogic::ThemeWithNoteDialogLogic(ContentBean note, ThemeWithNoteDialogDeps deps,
                                                   QObject* parent)
    : QObject(parent), _note(std::move(note)), _deps(std::move(deps)) {}

ThemeWithNoteDialogLogic::~ThemeWithNoteDialogLogic() {
    onClose();
}

// Meant to run once: a second call would overwrite the stored connection, and onClose could then
// drop just the newer one.
void ThemeWithNoteDialogLogic::onInit() {
    updateData();
    if (_deps.manager) {
        _subscription = connect(_deps.manager, &ThemeManager::themeChanged, this, [this] { updateData(); });
    }
}

void ThemeWithNoteDialogLogic::onClose() {
    disconnect(_subscription);
}

// Replaces the whole list, so pointers from held are invalid afterwards.
void ThemeWithNoteDialogLogic::updateData() {
    if (!_deps.manager) {
        return;
    }
    _themes = _deps.manager->getAllThemeList(db::ThemeSortType::updatedAtDesc);
    Q_EMIT changed();
}

QList<ThemeCover> ThemeWithNoteDialogLogic::list() const {
    const QString uid = _note.unique_id.value_or(QString());
    QList<ThemeCover> out;
    for (const ThemeCover& t : _themes) {
        if (!holds(t, uid)) {
            out.append(t);
        }
    }
    return out;
}

QList<ThemeCover> ThemeWithNoteDialogLogic::removeList() const {
    const QString uid = _note.unique_id.value_or(QString());
    QList<ThemeCover> out;
    for (const ThemeCover& t : _themes) {
        if (holds(t, uid)) {
            out.append(t);
        }
    }
    return out;
}

// The pointer leads into _themes and lasts until the list next changes; look the theme up again
// after any wait.
ThemeCover* ThemeWithNoteDialogLogic::held(const QString& uniqueId) {
    for (ThemeCover& t : _themes) {
        if (t.uniqueId == uniqueId) {
            return &t;
        }
    }
    return nullptr;
}

QCoro::Task<> ThemeWithNoteDialogLogic::blockWithTheme(ThemeCover theme) {
    LogUtils::i(QStringLiteral("笔记关联主题: ") + theme.uniqueId);
    co_await move(std::move(theme), true);
}

QCoro::Task<> ThemeWithNoteDialogLogic::blockRemoveWithTheme(ThemeCover theme) {
    co_await move(std::move(theme), false);
}

QCoro::Task<> ThemeWithNoteDialogLogic::move(ThemeCover theme, bool into) {
    const QString uid = _note.unique_id.value_or(QString());
    if (uid.isEmpty() || !_deps.manager || _busy.contains(theme.uniqueId)) {
        co_return;
    }
    // A row pressed again may carry the theme as it was before a save that just ended: the
    // dialog's own copy decides, and a note already where it should go sends nothing.
    if (const ThemeCover* shown = held(theme.uniqueId)) {
        theme = *shown;
    }
    // The copy's blocks decide, not the pressed button: moving note a into [a, b] ends here.
    if (theme.blocks.value_or(QStringList{}).contains(uid) == into) {
        co_return;
    }
    // The controller may be destroyed while the save runs; after the wait, members may be touched
    // only if this pointer still holds.
    QPointer<ThemeWithNoteDialogLogic> self(this);
    ThemeManager* manager = _deps.manager;
    const QString themeId = theme.uniqueId;
    _busy.insert(themeId);
    // Must be read before syncState becomes 1 below, or a synced theme last marked as create could
    // pass for one the server never received.
    const bool create = ThemeManager::isNotOnServer(theme);
    const ThemeCover before = theme;
    QStringList blocks = theme.blocks.value_or(QStringList{});
    if (into) {
        blocks.prepend(uid);
    } else {
        blocks.removeOne(uid);
    }
    // Runs before the count is taken, so noteCount matches the stored ids: moving a into [b, b]
    // gives [a, b] and a count of 2.
    blocks.removeDuplicates();
    theme.blocks = blocks;
    theme.noteCount = blocks.size();
    theme.syncState = 1;
    theme.updatedAt = manager->nowText();
    if (ThemeCover* shown = held(themeId)) {
        *shown = theme;
    }
    Q_EMIT changed();

    std::function<void(const QString&)> toast = _deps.toast;
    const QString failed = into ? kMoveInFailed : kMoveOutFailed;
    // Captures copies and not the controller, so it can still report after the dialog is gone. A
    // request the server refuses may be reported here too while the theme stays stored, so a toast
    // does not by itself mean the move is undone.
    ThemeFail onFail = [toast, failed](int, const QString& message) {
        if (toast) {
            toast(message.isEmpty() ? failed : message);
        }
    };
    auto saving = create ? manager->createTheme(theme, onFail) : manager->editTheme(theme, onFail);
    const std::optional<ThemeCover> saved = co_await saving;
    if (!self) {
        co_return;
    }
    // Released on success and failure alike; otherwise the theme would ignore further moves in
    // this dialog.
    _busy.remove(themeId);
    if (!saved) {
        // Nothing was stored: the screen shows the theme as it was.
        if (ThemeCover* shown = held(themeId)) {
            // Puts back just the four fields the move changed; the rest keep whatever a reload
            // during the save brought in.
            shown->blocks = before.blocks;
            shown->noteCount = before.noteCount;
            shown->syncState = before.syncState;
            shown->updatedAt = before.updatedAt;
        }
        Q_EMIT changed();
        co_return;
    }
    if (into) {
        SendPointManager::sendPointActionType(PointActionType::discoveryThemeRecordNewNoteSaveOk);
    }
}

}  // namespace vorlen::discovery
