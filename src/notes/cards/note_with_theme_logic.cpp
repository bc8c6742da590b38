/*
 * Holds a map from note id to theme and tells the view which cards to redraw when it changes.
 * onInit() loads the map and subscribes to the source; a change then either patches the named
 * notes directly or reloads everything. onClose() undoes both and is run by the destructor as
 * well, so the source must outlive this object.
 */
#include "notes/cards/note_with_theme_logic.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSet>

#include "foundation/local_log.h"

namespace vorlen::notes::cards {

NoteWithThemeLogic::NoteWithThemeLogic(ThemeSource& source, std::function<void(const ThemeCover&)> openTheme,
                                       QObject* parent)
    : QObject(parent), _source(source), _openTheme(std::move(openTheme)) {}

NoteWithThemeLogic::~NoteWithThemeLogic() {
    onClose();
}

void NoteWithThemeLogic::onInit() {
    // The first map draws nothing again: icons appear as cards are drawn.
    (void)reload({}, false);
    // A repeated onInit() reloads the map but keeps the one subscription.
    if (!_subscription) {
        QPointer<NoteWithThemeLogic> self(this);
        _subscription = _source.subscribe([self](const std::optional<ThemeCover>& theme) {
            if (self) {
                self->onThemeChanged(theme);
            }
        });
    }
}

void NoteWithThemeLogic::onClose() {
    _noteThemeMap.clear();
    if (_subscription) {
        _source.unsubscribe(*_subscription);
        _subscription.reset();
    }
}

std::optional<ThemeCover> NoteWithThemeLogic::getWithTheme(const QString& noteUniqueId) const {
    const auto it = _noteThemeMap.constFind(noteUniqueId);
    if (it == _noteThemeMap.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void NoteWithThemeLogic::skipThemeCover(const ThemeCover& theme) {
    if (_openTheme) {
        _openTheme(theme);
    }
}

void NoteWithThemeLogic::onThemeChanged(const std::optional<ThemeCover>& theme) {
    // Only a theme that lists its notes can be applied in place. No theme, or one with a missing
    // or empty list, leads to a full reload.
    if (theme && theme->blocks && !theme->blocks->isEmpty()) {
        LogUtils::i(QStringLiteral("准备刷新笔记数据：") +
                    QString::fromUtf8(QJsonDocument(theme->toJson()).toJson(QJsonDocument::Compact)));
        // Notes that left the theme keep their entry until the next full reload.
        for (const QString& id : *theme->blocks) {
            _noteThemeMap.insert(id, *theme);
        }
        Q_EMIT updated(*theme->blocks);
        return;
    }
    (void)reload(_noteThemeMap.keys(), true);
}

// The arguments are held by value because the coroutine goes on after its caller has returned.
// alsoUpdate carries the ids known before the reload, since notes that lost their theme are absent
// from the new map but still need redrawing.
QCoro::Task<> NoteWithThemeLogic::reload(QStringList alsoUpdate, bool announce) {
    QPointer<NoteWithThemeLogic> self(this);
    QCoro::Task<QHash<QString, ThemeCover>> pending = _source.getNoteWithThemeMap();
    QHash<QString, ThemeCover> map = co_await pending;
    // The object may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) {
        co_return;
    }
    _noteThemeMap = std::move(map);
    if (!announce) {
        co_return;
    }
    // The cards of the old and the new entries, each once.
    QSet<QString> seen;
    QStringList ids;
    // With old entries a and b and new entries b and c, the signal names a, b and c once each.
    for (const QString& id : alsoUpdate + _noteThemeMap.keys()) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    Q_EMIT updated(ids);
}

}  // namespace vorlen::notes::cards
