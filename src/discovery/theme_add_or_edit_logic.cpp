/*
 * Holds the editing state of one theme and carries out its save and delete through the theme
 * manager. `onInit` has to run before the fields are used, since it copies the given theme into
 * them and switches to edit mode. Edits collect in separate fields and reach `_theme` in `onSave`,
 * except for a picked cover, which is set at once. Tag input narrows a pop-up of stored tags, and
 * an unknown tag is stored locally before it is sent. The coroutines check that the editor still
 * exists before they touch it after a wait.
 */
#include "discovery/theme_add_or_edit_logic.h"

#include <QFileInfo>
#include <QPointer>

#include "db/tag_action_helper.h"
#include "discovery/theme_manager.h"
#include "discovery/theme_service.h"
#include "foundation/file_select_helper.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/sp_storage.h"
#include "models/model_creator.h"
#include "sync/handlers/tag_rows.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::discovery {

namespace {

constexpr int kThemeRefused = 400023;

ThemeCover freshTheme() {
    ThemeCover theme;
    theme.uniqueId = ModelCreator::newId();
    theme.syncState = 0;
    theme.operationType = ThemeOperationType::initial;
    theme.coverUploaded = -1;
    theme.status = 1;
    return theme;
}

// The first occurrence of a value stays, so the order of `first` wins: [a, b] and [b, c] give [a,
// b, c].
QStringList merged(QStringList first, const QStringList& then) {
    first.append(then);
    first.removeDuplicates();
    return first;
}

}  // namespace

ThemeAddOrEditLogic::ThemeAddOrEditLogic(std::optional<ThemeCover> themeCover, ThemeEditorDeps deps,
                                         QObject* parent)
    : QObject(parent), _themeCover(std::move(themeCover)), _deps(std::move(deps)), _theme(freshTheme()) {}

ThemeAddOrEditLogic::~ThemeAddOrEditLogic() {
    onClose();
}

void ThemeAddOrEditLogic::onInit() {
    if (_themeCover) {
        _theme = *_themeCover;
        _name = _theme.themeName.value_or(QString());
        _remark = _theme.remark.value_or(QString());
        _symbol = _theme.themeSymbol.value_or(QString());
        _tags = _theme.themeTags.value_or(QStringList{});
        // Edit mode is set here and not in the constructor. Until then `_theme` is the fresh
        // theme, and a save would create it instead of changing the given one.
        _isEdit = true;
    }
    const QString name = _theme.themeName.value_or(QString());
    _title = name.isEmpty() ? kTitle : kTitle + QLatin1Char('/') + name;
}

// The destructor calls this too, so the flag keeps an explicit close followed by destruction from
// closing the pop-up twice. It also stops later input from opening the pop-up again.
void ThemeAddOrEditLogic::onClose() {
    if (_closed) {
        return;
    }
    _closed = true;
    hideTagSuggestions();
}

void ThemeAddOrEditLogic::setSymbol(const QString& symbol) {
    _symbol = symbol;
    Q_EMIT symbolChanged();
}

void ThemeAddOrEditLogic::showSelectTag(bool isFocus) {
    if (_closed) {
        return;
    }
    // The tag store is read only while `_allTags` is empty. Tags the theme has at that moment are
    // left out of the suggestions.
    if (_allTags.isEmpty()) {
        for (const TagList& tag : db::TagActionHelper::instance().getTagList()) {
            if (!_tags.contains(tag.name.value_or(QString()))) {
                _allTags.append(tag);
            }
        }
        _suggestions = _allTags;
    }
    // This method and `inputChanged` call each other. With focus the current text is filtered
    // first, and `inputChanged` then comes back with false to open the pop-up; passing true there
    // would recurse without end.
    if (isFocus) {
        inputChanged(_tagText);
        return;
    }
    if (_allTags.isEmpty() || !_deps.showTagPopup) {
        return;
    }
    QStringList names;
    for (const TagList& tag : _suggestions) {
        names.append(tag.name.value_or(QString()));
    }
    // The pop-up keeps the callback and may outlive the editor, so the callback holds a guarded
    // pointer instead of `this`.
    QPointer<ThemeAddOrEditLogic> self(this);
    _deps.showTagPopup(names, [self](const QString& chosen) {
        if (!self) {
            return;
        }
        // The focus that follows the choice opens no pop-up again.
        self->_tagText = chosen;
        self->_skipNextTagFocus = true;
        Q_EMIT self->tagTextRequested(chosen, true);
    });
}

void ThemeAddOrEditLogic::inputChanged(const QString& text) {
    _tagText = text;
    if (_closed) {
        return;
    }
    if (!text.isEmpty()) {
        QList<TagList> matches;
        bool exact = false;
        for (const TagList& tag : _allTags) {
            const QString name = tag.name.value_or(QString());
            if (name.contains(text)) {
                matches.append(tag);
                exact = exact || name == text;
            }
        }
        LogUtils::d(QStringLiteral("主题标签输入：") + text + QStringLiteral("，匹配：") +
                    QString::number(matches.size()));
        // The pop-up closes when it has nothing to add. With the tags "work" and "homework",
        // typing "work" matches both and it stays open; with "work" alone the single match is the
        // text itself and it closes. Matching is case-sensitive.
        if (matches.isEmpty() || (exact && matches.size() == 1)) {
            hideTagSuggestions();
            return;
        }
        _suggestions = matches;
    } else {
        _suggestions = _allTags;
    }
    // Opens the pop-up, or redraws it with the narrowed suggestions.
    showSelectTag(false);
}

void ThemeAddOrEditLogic::tagInputFocused() {
    // The flag is used up by one focus event, so the next focus opens the suggestions as usual.
    if (_skipNextTagFocus) {
        _skipNextTagFocus = false;
        return;
    }
    showSelectTag(true);
}

void ThemeAddOrEditLogic::hideTagSuggestions() {
    // Without a `tagPopupShown` callback the pop-up is taken to be open, and the close request is
    // sent anyway.
    if (_deps.closeTagPopup && (!_deps.tagPopupShown || _deps.tagPopupShown())) {
        _deps.closeTagPopup();
    }
}

// Looks the text up among the user's tag rows. No row leads to `tagSync`, which stores and sends a
// new one, while a row with this name is reused and only moved to the front of the theme's tags.
void ThemeAddOrEditLogic::addTag(const QString& text) {
    if (text.isEmpty()) {
        if (_deps.toast) {
            _deps.toast(QStringLiteral("请先输入标签名称！"));
        }
        return;
    }
    const QString user = _deps.userId ? _deps.userId() : QString();
    const QList<TagList> found = tag_rows::byName(text, user, true);
    if (found.isEmpty()) {
        TagList tag = tag_rows::newTag(text, user);
        tagSync(tag);
        return;
    }
    const TagList& row = found.first();
    if (row.name.value_or(QString()) != text && row.original_name.value_or(QString()) == text) {
        // The old name of a tag whose rename has not reached the server yet.
        if (_deps.toast) {
            _deps.toast(QStringLiteral("您原有标签名修改，尚未同步，请先同步！"));
        }
        return;
    }
    clearTagInput();
    putFirst(text);
}

void ThemeAddOrEditLogic::tagSync(TagList tag) {
    // A failed insert ends here, before anything is sent, and the typed text stays in the input.
    // After a successful one the tag joins the theme without waiting for the server's reply.
    if (!tag_rows::insert(tag)) {
        LogUtils::e(QStringLiteral("主题标签新增失败：") + tag.name.value_or(QString()));
        if (_deps.toast) {
            _deps.toast(QStringLiteral("标签新增失败！"));
        }
        return;
    }
    if (_deps.sendTag) {
        const QString user = tag.userId.value_or(QString());
        // The reply handler captures the user id by value and not `this`, so it can run after the
        // editor is gone.
        _deps.sendTag(tag, [user](const TagList& sent, const SendResponseModel& answer) {
            tag_rows::settleAdded(sent, answer.code == socket_code::kSuccess, user);
        });
    }
    clearTagInput();
    putFirst(tag.name.value_or(QString()));
    if (_deps.refreshNoteTags) {
        _deps.refreshNoteTags();
    }
}

void ThemeAddOrEditLogic::clearTagInput() {
    _tagText.clear();
    Q_EMIT tagTextRequested(QString(), false);
}

void ThemeAddOrEditLogic::putFirst(const QString& name) {
    // Removing the name first keeps the list free of duplicates; adding a present tag again moves
    // it to the front.
    _tags.removeAll(name);
    _tags.prepend(name);
    Q_EMIT tagsChanged();
}

void ThemeAddOrEditLogic::removeTag(const QString& name) {
    if (_tags.removeAll(name) > 0) {
        Q_EMIT tagsChanged();
    }
}

QCoro::Task<QStringList> ThemeAddOrEditLogic::symbolList() {
    QStringList symbols;
    if (_deps.store) {
        const QJsonValue cached =
            sp_storage::get(*_deps.store, SPStorage::recordThemeSymbolCache, QJsonValue());
        if (cached.isArray()) {
            for (const QJsonValue& item : cached.toArray()) {
                // One entry that is not a string discards the whole stored list, and the symbols
                // are then fetched from the server.
                if (!item.isString()) {
                    symbols.clear();
                    break;
                }
                symbols.append(item.toString());
            }
        }
    }
    if (!_deps.store) {
        co_return symbols;
    }
    auto service = std::make_shared<ThemeService>(_deps.api);
    KeyValueStore* store = _deps.store;
    if (symbols.isEmpty()) {
        co_return co_await service->getSymbolList(*store);
    }
    // The stored list opens the picker now; the server's answer is kept for the next opening.
    (void)[](std::shared_ptr<ThemeService> keep, KeyValueStore * cache)->QCoro::Task<> {
        // The service and the store come in as parameters, not captures, because a coroutine keeps
        // copies of its parameters while the temporary lambda is destroyed at once. The shared
        // pointer keeps the service alive until the request ends; the store is a bare pointer and
        // has to outlive it.
        co_await keep->getSymbolList(*cache);
    }
    (service, store);
    co_return symbols;
}

QCoro::Task<> ThemeAddOrEditLogic::selectCover() {
    QPointer<ThemeAddOrEditLogic> self(this);
    const std::optional<QString> picked = co_await FileSelectHelper::onTapPickFile(kCoverExtensions);
    // A cancelled pick leaves the theme and its former cover as they were.
    if (!self || !picked) {
        co_return;
    }
    LogUtils::d(QStringLiteral("Original cover path: ") + *picked);
    QString copy;
    if (QFileInfo::exists(*picked)) {
        copy = UploadOSSHelper::copyIntoDataFolder(*picked, QStringLiteral("image"), ModelCreator::newId());
    }
    // A failed copy gives back the source itself.
    if (copy.isEmpty() || copy == *picked || !QFileInfo::exists(copy)) {
        LogUtils::e(QStringLiteral("图片选择出错：") + *picked);
        if (_deps.toast) {
            _deps.toast(QStringLiteral("图片处理异常"));
        }
        co_return;
    }
    _coverPath = copy;
    _theme.localCoverPath = copy;
    Q_EMIT themeChanged();
}

// Copies the edited fields into `_theme`, links the notes found for its tags, and hands it to the
// manager as a create or an edit. An empty name, also one of spaces only, stops the save before
// `_theme` is changed.
QCoro::Task<> ThemeAddOrEditLogic::onSave(Done done) {
    SendPointManager::sendPointActionType(PointActionType::discoveryThemePageSaveClick);
    const QString name = _name.trimmed();
    if (name.isEmpty()) {
        if (_deps.warningToast) {
            _deps.warningToast(QStringLiteral("请输入主题名称"));
        }
        co_return;
    }
    if (!_deps.manager) {
        co_return;
    }
    QPointer<ThemeAddOrEditLogic> self(this);
    // A theme opened for editing is still saved as a create while `isNotOnServer` holds for it.
    const bool create = !_isEdit || ThemeManager::isNotOnServer(_theme);
    // This must be read before `_theme.themeTags` is overwritten below. With old tags [a, b] and
    // new tags [b, c] the result is [b, c, a], so notes of the removed tag a are looked up as
    // well.
    const QStringList linking =
        merged(_tags, _isEdit ? _theme.themeTags.value_or(QStringList{}) : QStringList{});
    _theme.themeName = name;
    _theme.themeSymbol = _symbol;
    _theme.themeTags = _tags;
    _theme.remark = _remark.trimmed();
    if (!_isEdit) {
        _theme.noteCount = 0;
    }
    _theme.isLocalData = 1;
    _theme.syncState = 1;
    _theme.operationType = create ? ThemeOperationType::create : ThemeOperationType::edit;
    // `_coverPath` is filled only by `selectCover`, so a theme saved without a new cover keeps its
    // `coverUploaded` value.
    if (!_coverPath.isEmpty()) {
        _theme.localCoverPath = _coverPath;
        _theme.coverUploaded = 0;
    }
    const QStringList tagged = ThemeManager::tagWithNote(linking);
    LogUtils::i(QStringLiteral("主题标签关联列表：") + QString::number(tagged.size()));
    if (!tagged.isEmpty()) {
        // Duplicates are dropped in the merge, so the count takes each note once: 3 linked and 2
        // tagged notes with one in common give 4.
        const QStringList blocks = merged(_theme.blocks.value_or(QStringList{}), tagged);
        _theme.blocks = blocks;
        _theme.noteCount = blocks.size();
    }
    // The failure handler gets its own copy of the toast callback, so it does not depend on the
    // editor still being there. Codes other than `kThemeRefused` show no message here.
    std::function<void(const QString&)> toast = _deps.toast;
    ThemeFail onFail = [toast](int code, const QString& message) {
        if (code == kThemeRefused && toast) {
            toast(message);
        }
    };
    ThemeManager* manager = _deps.manager;
    auto saving = create ? manager->createTheme(_theme, onFail) : manager->editTheme(_theme, onFail);
    co_await saving;
    if (self && done) {
        done(_theme);
    }
}

QCoro::Task<> ThemeAddOrEditLogic::deleteConfirmed(Done done) {
    QPointer<ThemeAddOrEditLogic> self(this);
    // The theme as it was handed to the editor is deleted, without unsaved edits; `_theme` serves
    // only when none was given.
    ThemeCover theme = _themeCover.value_or(_theme);
    if (_deps.manager) {
        auto deleting = _deps.manager->deleteTheme(theme);
        co_await deleting;
    }
    theme.status = 0;
    if (self && done) {
        done(theme);
    }
}

}  // namespace vorlen::discovery
