#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "foundation/result.h"
#include "models/search_note_item.h"

namespace vorlen {
class Clock;
}

namespace vorlen::notes {

struct SearchHistoryDeps {
    /// The time of a new or repeated entry.
    Clock* clock = nullptr;
    /// The signed-in user's id; empty when nobody is signed in (the history then stays empty).
    std::function<QString()> userId;
};

/// The recent searches of the signed-in user, newest first: the 10 newest stored rows of
/// TABLE_SEARCH_LIST at load, then every new text searched while the page lives.
class SearchHistory final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList texts READ texts NOTIFY changed)

public:
    static constexpr int kLoaded = 10;
    static inline const QString kTable = QStringLiteral("TABLE_SEARCH_LIST");

    explicit SearchHistory(SearchHistoryDeps deps, QObject* parent = nullptr);

    /// Replaces the list by the user's 10 newest stored entries.
    void load();
    /// A search with `text` (Enter): a text never stored goes to the front and into the table; a
    /// text of the list moves to the front with a new time; a text stored but older than the
    /// loaded ten changes nothing. An empty text is not recorded. Texts compare exactly.
    Result<void> record(const QString& text);
    /// Deletes the user's rows and empties the list.
    Result<void> clear();

    [[nodiscard]] const QList<SearchNoteItem>& items() const { return _items; }
    [[nodiscard]] QStringList texts() const;
    [[nodiscard]] bool isEmpty() const { return _items.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString userId() const;

    SearchHistoryDeps _deps;
    QList<SearchNoteItem> _items;
};

}  // namespace vorlen::notes
