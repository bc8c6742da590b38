/*
 * Keeps the signed-in user's recent searches both in a database table and in a list in memory,
 * newest first. Loading fills the list from the table; recording and clearing change the table
 * first and the list only after that succeeded, so a failed write leaves the shown entries as they
 * were. Recording looks a text up in both places, which is why the list should be loaded before
 * the first search is recorded.
 */
#include "notes/search/search_history.h"

#include <algorithm>

#include "db/db_action_helper.h"
#include "db/db_current_user.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"

namespace vorlen::notes {

namespace {

const QString kContent = QStringLiteral("content");
const QString kUser = QStringLiteral("userId");
const QString kCreate = QStringLiteral("create_time");

Error noUser() {
    return Error{ErrorCode::kInvalid, QStringLiteral("no signed-in user")};
}

}  // namespace

SearchHistory::SearchHistory(SearchHistoryDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

QString SearchHistory::userId() const {
    return _deps.userId ? _deps.userId() : db::DbCurrentUser::currentUserId();
}

// An item without content gives an empty string instead of being skipped, so positions here match
// those in `items()`.
QStringList SearchHistory::texts() const {
    QStringList out;
    for (const SearchNoteItem& item : _items) {
        out << item.content.value_or(QString());
    }
    return out;
}

// Emits `changed` even when nobody is signed in, so the previous user's entries disappear from
// view.
void SearchHistory::load() {
    _items.clear();
    const QString user = userId();
    if (!user.isEmpty()) {
        db::QueryListArgs args;
        args.conditions = db::RowMap{{kUser, user}};
        // The time is stored as text, and without the cast "999" would sort before "1000". The id
        // settles entries of the same millisecond.
        args.orderBy = QStringLiteral("CAST(create_time AS INTEGER) DESC, id DESC");
        const db::Rows rows = db::DBActionHelper::queryList(kTable, args);
        for (const db::RowMap& row : rows) {
            // The query arguments set no limit, so the cut to ten happens here.
            if (_items.size() >= kLoaded) {
                break;
            }
            _items.append(SearchNoteItem{row.value(kContent).toString(), row.value(kUser).toString(),
                                         row.value(kCreate).toString()});
        }
    }
    Q_EMIT changed();
}

Result<void> SearchHistory::record(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const QString user = userId();
    if (user.isEmpty()) {
        return Result<void>::failure(noUser());
    }
    Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
    const QString now = QString::number(clock.nowMs());
    // Three outcomes: no value means the read failed, an empty row means the text is new for this
    // user, and a filled row means it is stored. The user is part of the key, so another user's
    // identical search does not count.
    const auto stored = db::DBActionHelper::findOne(kTable, db::RowMap{{kContent, text}, {kUser, user}});
    if (!stored) {
        const Error e{ErrorCode::kStorage, QStringLiteral("search history could not be read")};
        LogUtils::e(QStringLiteral("搜索报错 ") + e.message);
        return Result<void>::failure(e);
    }
    if (stored->isEmpty()) {
        const auto r =
            db::DBActionHelper::insert(kTable, db::RowMap{{kContent, text}, {kUser, user}, {kCreate, now}});
        if (!r) {
            LogUtils::e(QStringLiteral("搜索报错 ") + r.error().message);
            return r;
        }
        // The list is not trimmed here: after a load of ten entries, a new text makes eleven until
        // the next load.
        _items.prepend(SearchNoteItem{text, user, now});
        Q_EMIT changed();
        return {};
    }
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const SearchNoteItem& i) {
        return i.content.value_or(QString()) == text;
    });
    if (it == _items.end()) {
        return {};  // stored, but older than the loaded entries
    }
    const auto r = db::DBActionHelper::updateByFields(kTable, db::RowMap{{kContent, text}, {kUser, user}},
                                                      db::RowMap{{kCreate, now}});
    if (!r) {
        LogUtils::e(QStringLiteral("搜索报错 ") + r.error().message);
        return r;
    }
    // Copied first, because erasing invalidates the iterator. With the list c, b, a, repeating a
    // gives a, c, b.
    SearchNoteItem moved = *it;
    moved.createTime = now;
    _items.erase(it);
    _items.prepend(moved);
    Q_EMIT changed();
    return {};
}

// Deletes all rows of this user, including those too old to have been loaded; rows of other users
// stay.
Result<void> SearchHistory::clear() {
    const QString user = userId();
    if (user.isEmpty()) {
        return Result<void>::failure(noUser());
    }
    const auto r = db::DBActionHelper::deleteRows(kTable, db::RowMap{{kUser, user}});
    if (!r) {
        LogUtils::e(QStringLiteral("搜索报错 ") + r.error().message);
        return r;
    }
    _items.clear();
    Q_EMIT changed();
    return {};
}

}  // namespace vorlen::notes
