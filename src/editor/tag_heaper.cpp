/*
 * Holds the state of a tag pop-up and turns keys, taps and mark changes into a highlighted entry
 * and then a chosen tag. show() fills the lists and places the highlight, the arrows move it
 * through the recent section and on into all tags, and enter() or a tap ends in choose(), which
 * runs the callback, records the tag where asked and closes. Section and index form one position,
 * so setHighlight() changes them together. Recent tags are read from the store on opening and
 * written back after a recorded choice.
 */
#include "editor/tag_heaper.h"

#include "foundation/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTagPopup, "vorlen.editor.tagpopup", QtInfoMsg)

namespace vorlen::editor {

namespace {
constexpr int kMaxRecent = 10;
constexpr qint64 kRepeatDelayMs = 300;
constexpr qint64 kRepeatIntervalMs = 100;
}  // namespace

TagHeaper::TagHeaper(KeyValueAccess* store, std::function<QString()> userId, QObject* parent)
    : QObject(parent), _store(store), _userId(std::move(userId)) {}

TagHeaper::~TagHeaper() {
    stopRepeat();
}

bool TagHeaper::isFilterMode(const QString& mark) {
    // The mark filters once there is more than a lone "#": "#a" gives true, while "", "#" and "# "
    // (one character after trimming) give false.
    const QString t = mark.trimmed();
    return !mark.isEmpty() && t != QStringLiteral("#") && t.size() >= 2;
}

void TagHeaper::show(const QStringList& tags, const QString& markString,
                     std::function<void(const QString&)> onTagSelected, bool isShowRecent,
                     std::function<void()> hideCallback) {
    _tagList = tags;
    _onTagSelected = std::move(onTagSelected);
    _hideCallback = std::move(hideCallback);
    // A pop-up that is already open keeps its recent tags and its isShowRecent value; the tags,
    // both callbacks and the mark are replaced.
    if (_shown) {
        setMarkString(markString);
        return;
    }
    _markString = markString;
    _isShowRecent = isShowRecent;
    _recentTags = (isFilterMode(markString) || !isShowRecent) ? QStringList() : loadRecentTags();
    Q_EMIT recentTagsChanged();
    _shown = true;
    // Placed before shownChanged, so a view reacting to that signal reads the starting position
    // and not the one left from the last opening.
    setHighlight(0, !_recentTags.isEmpty());
    Q_EMIT shownChanged();
}

void TagHeaper::setMarkString(const QString& mark) {
    const bool changed = mark != _markString;
    _markString = mark;
    if (isFilterMode(mark) || _recentTags.isEmpty()) {
        // The recent section is hidden: the highlight moves to the first of all tags.
        if (_isRecentSection || (changed && _selectedIndex != 0)) {
            setHighlight(0, false);
        }
        return;
    }
    if (changed && _selectedIndex != 0) {
        setHighlight(0, _isRecentSection);
    }
}

void TagHeaper::setHighlight(int index, bool recent) {
    // An unchanged position sends no signal, so callers may set the highlight without checking
    // first.
    if (index == _selectedIndex && recent == _isRecentSection) {
        return;
    }
    _selectedIndex = index;
    _isRecentSection = recent;
    Q_EMIT highlightChanged();
}

void TagHeaper::close(bool isClear) {
    stopRepeat();
    const bool wasShown = _shown;
    _tagList.clear();
    _onTagSelected = {};
    _markString.clear();
    _shown = false;
    if (wasShown) {
        Q_EMIT shownChanged();
    }
    if (isClear && _hideCallback) {
        _hideCallback();
    }
}

void TagHeaper::hide(bool isClear) {
    if (!_hovering) {
        close(isClear);
    }
}

void TagHeaper::arrowDown() {
    const bool filter = isFilterMode(_markString);
    const bool recentVisible = !filter && !_recentTags.isEmpty();
    if (_isRecentSection && recentVisible) {
        // With three recent tags and index 2, min(3, 2) gives 2 again: the end of the section is
        // reached, and the highlight passes to the first of all tags, if there is one.
        int next = std::min(_selectedIndex + 1, int(_recentTags.size()) - 1);
        if (next == _selectedIndex) {
            if (_tagList.isEmpty()) {
                return;
            }
            setHighlight(0, false);
            return;
        }
        setHighlight(next, true);
        return;
    }
    if (_tagList.isEmpty()) {
        return;
    }
    // The bound also pulls back an index left over from a longer list: index 7 with three tags now
    // gives min(8, 2) = 2.
    const int next = std::min(_selectedIndex + 1, int(_tagList.size()) - 1);
    if (next != _selectedIndex) {
        setHighlight(next, false);
    }
}

void TagHeaper::arrowUp() {
    const bool recentVisible = !isFilterMode(_markString) && !_recentTags.isEmpty();
    if (_isRecentSection && recentVisible) {
        const int prev = std::max(_selectedIndex - 1, 0);
        if (prev != _selectedIndex) {
            setHighlight(prev, true);
        }
        return;
    }
    if (_tagList.isEmpty()) {
        return;
    }
    const int prev = std::max(_selectedIndex - 1, 0);
    if (prev == _selectedIndex) {
        // Index 0 of all tags borders on the last recent tag, the mirror of the step in
        // arrowDown().
        if (recentVisible) {
            setHighlight(int(_recentTags.size()) - 1, true);
        }
        return;
    }
    setHighlight(prev, false);
}

bool TagHeaper::keyDown(Arrow arrow) {
    if (!_shown) {
        return false;
    }
    // Further presses of the arrow already held are taken but move nothing, so the pace comes from
    // the timer alone.
    if (_heldKey == arrow) {
        return true;
    }
    _heldKey = arrow;
    arrow == Arrow::Down ? arrowDown() : arrowUp();
    // Cancels the timer of the other arrow, but also clears _heldKey; it is set again below
    // because repeatTick() stops without it.
    stopRepeat();
    _heldKey = arrow;
    // Holding the key moves once, then after 300 ms once every 100 ms.
    _repeatTimer = Clock::instance().schedule(kRepeatDelayMs, this, [this]() { repeatTick(); });
    return true;
}

void TagHeaper::repeatTick() {
    if (!_heldKey) {
        return;
    }
    *_heldKey == Arrow::Down ? arrowDown() : arrowUp();
    _repeatTimer = Clock::instance().schedule(kRepeatIntervalMs, this, [this]() { repeatTick(); });
}

void TagHeaper::keyUp(Arrow arrow) {
    // Releasing an arrow that another has replaced leaves the newer one repeating.
    if (_heldKey == arrow) {
        stopRepeat();
    }
}

void TagHeaper::stopRepeat() {
    if (_repeatTimer) {
        Clock::instance().cancel(_repeatTimer);
        _repeatTimer = 0;
    }
    _heldKey.reset();
}

bool TagHeaper::enter() {
    if (!_shown) {
        return false;
    }
    QString name;
    // The index is checked because a refresh through show() can shorten the list under the
    // highlight; Enter is then taken without choosing anything.
    if (_isRecentSection && _selectedIndex < _recentTags.size()) {
        name = _recentTags.at(_selectedIndex);
    } else if (!_isRecentSection && _selectedIndex < _tagList.size()) {
        name = _tagList.at(_selectedIndex);
    } else {
        return true;
    }
    choose(name, true);
    return true;
}

void TagHeaper::tapRecent(int index) {
    if (index >= 0 && index < _recentTags.size()) {
        choose(_recentTags.at(index), true);
    }
}

void TagHeaper::tapTag(int index) {
    if (index >= 0 && index < _tagList.size()) {
        // Recorded only if the pop-up was opened with its recent section.
        choose(_tagList.at(index), _isShowRecent);
    }
}

void TagHeaper::choose(const QString& name, bool record) {
    // A copy, since the callback may itself call show() or close(), which replace the member while
    // it runs.
    const auto callback = _onTagSelected;
    if (callback) {
        callback(name);
    }
    if (record) {
        saveRecentTag(name);
    }
    close(false);
}

QStringList TagHeaper::loadRecentTags() const {
    if (!_store) {
        return {};
    }
    const QString key = QStringLiteral("recent_selected_tags_") + (_userId ? _userId() : QString());
    QJsonValue v = _store->value(key);
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    // The list may be stored as an array or as the text of a JSON array; both end up in the loop
    // below.
    if (v.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (!doc.isArray()) {
            qCWarning(lcTagPopup) << "加载最近标签失败: "
                                  << "not a list";
            return {};
        }
        v = doc.array();
    }
    QStringList out;
    for (const auto& e : v.toArray()) {
        out.append(e.isString() ? e.toString() : e.toVariant().toString());
    }
    return out;
}

void TagHeaper::saveRecentTag(const QString& name) {
    if (!_store) {
        return;
    }
    QStringList list = loadRecentTags();
    // Removing the name first moves a repeated choice to the front instead of listing it twice. A
    // new name on a full list makes eleven, and the oldest is dropped.
    list.removeAll(name);
    list.prepend(name);
    while (list.size() > kMaxRecent) {
        list.removeLast();
    }
    const QString key = QStringLiteral("recent_selected_tags_") + (_userId ? _userId() : QString());
    _store->setValue(key, QJsonArray::fromStringList(list));
    _recentTags = list;
    Q_EMIT recentTagsChanged();
}

}  // namespace vorlen::editor
