/*
 * Looks up stored notes through the quote table for one user and turns the rows into ContentBean
 * objects. Both quote queries run through notesOf and differ only in which quote column they
 * match. Lookups of a single note go through noteRows, which leaves deleted rows in, and note
 * filters those out.
 */
#include "notes/quote_helper.h"

#include "db/db_manager.h"
#include "db/raw_store_access.h"
#include "foundation/local_log.h"

namespace vorlen::notes {
namespace {

// The inner select finds the quoting side: if A quotes B, asking for B yields A. Its placeholders
// are bound by position as user, user, note, and kQuote keeps the same order so that notesOf can
// serve both.
const QString kByQuote = QStringLiteral(
    "SELECT n.* FROM TABLE_NOTE_LIST n WHERE n.userId = ? AND n.status != -1 AND n.unique_id IN "
    "(SELECT q.unique_id FROM TABLE_NOTE_QUOTE q WHERE q.userId = ? AND q.quote_unique_id = ?) ORDER BY "
    "n.id");
const QString kQuote = QStringLiteral(
    "SELECT n.* FROM TABLE_NOTE_LIST n WHERE n.userId = ? AND n.status != -1 AND n.unique_id IN "
    "(SELECT q.quote_unique_id FROM TABLE_NOTE_QUOTE q WHERE q.userId = ? AND q.unique_id = ?) ORDER BY "
    "n.id");

}  // namespace

QuoteHelper::QuoteHelper(db::DBManager& store, QString userId) : _store(store), _userId(std::move(userId)) {}

// A failed query gives the same empty list as no match, with only the log telling them apart; rows
// that do not parse are skipped.
QList<ContentBean> QuoteHelper::notesOf(const QString& sql, const QString& uniqueId) const {
    QList<ContentBean> out;
    if (uniqueId.isEmpty()) {
        return out;
    }
    const std::optional<db::Rows> rows = _store.select(sql, {_userId, _userId, uniqueId});
    if (!rows) {
        LogUtils::w(QStringLiteral("quote query failed"));
        return out;
    }
    for (const db::RowMap& row : *rows) {
        ReadResult<ContentBean> note = ContentBean::fromJson(db::RawStoreAccess::toJson(row));
        if (note) {
            out.append(note.value());
        }
    }
    return out;
}

qint64 QuoteHelper::queryByQuoteNum(const QString& uniqueId) const {
    return queryByQuoteList(uniqueId).size();
}

QList<ContentBean> QuoteHelper::queryByQuoteList(const QString& uniqueId) const {
    return notesOf(kByQuote, uniqueId);
}

QList<ContentBean> QuoteHelper::queryQuoteList(const QString& uniqueId) const {
    return notesOf(kQuote, uniqueId);
}

QList<QJsonObject> QuoteHelper::noteRows(const QString& uniqueId) const {
    QList<QJsonObject> out;
    const std::optional<db::Rows> rows =
        _store.select(QStringLiteral("SELECT * FROM TABLE_NOTE_LIST WHERE userId = ? AND unique_id = ?"),
                      {_userId, uniqueId});
    if (rows) {
        for (const db::RowMap& row : *rows) {
            out.append(db::RawStoreAccess::toJson(row));
        }
    }
    return out;
}

std::optional<ContentBean> QuoteHelper::note(const QString& uniqueId) const {
    for (const QJsonObject& row : noteRows(uniqueId)) {
        // A missing status converts to 0, so such a row counts as not purged.
        if (row.value(QStringLiteral("status")).toVariant().toLongLong() == -1) {
            continue;
        }
        ReadResult<ContentBean> n = ContentBean::fromJson(row);
        if (n) {
            return n.value();
        }
    }
    return std::nullopt;
}

}  // namespace vorlen::notes
