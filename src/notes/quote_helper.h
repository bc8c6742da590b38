#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include "models/content_bean.h"

namespace vorlen::db {
class DBManager;
}

namespace vorlen::notes {

/// The quote relations of the signed-in user's notes, from the quote table: which notes a note
/// quotes and which quote it. Notes deleted for good (status -1) never count.
class QuoteHelper final {
public:
    QuoteHelper(db::DBManager& store, QString userId);

    /// How many notes quote `uniqueId`.
    [[nodiscard]] qint64 queryByQuoteNum(const QString& uniqueId) const;
    /// The notes that quote `uniqueId`, in the store's order.
    [[nodiscard]] QList<ContentBean> queryByQuoteList(const QString& uniqueId) const;
    /// The notes that `uniqueId` quotes.
    [[nodiscard]] QList<ContentBean> queryQuoteList(const QString& uniqueId) const;
    /// The stored rows of `uniqueId` (purged ones included, so that a caller can tell).
    [[nodiscard]] QList<QJsonObject> noteRows(const QString& uniqueId) const;
    /// The stored note of `uniqueId`, when there is one that is not purged.
    [[nodiscard]] std::optional<ContentBean> note(const QString& uniqueId) const;

private:
    [[nodiscard]] QList<ContentBean> notesOf(const QString& sql, const QString& uniqueId) const;

    db::DBManager& _store;
    QString _userId;
};

}  // namespace vorlen::notes
