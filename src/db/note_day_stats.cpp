#include "db/note_day_stats.h"

#include "db/db_manager.h"

namespace vorlen::db {

namespace {

const QList<uint> kCommonBlanks{0x09, 0x0A, 0x0D, 0x20};

/// The search text's length without the white space the text count removes. The common blanks
/// go in every row; the rare ones only in a row that holds one.
QString wordCountExpression() {
    QList<uint> rare{0x0B, 0x0C, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    for (uint c = 0x2000; c <= 0x200A; ++c) {
        rare.append(c);
    }
    auto stripped = [](QString e, const QList<uint>& blanks) {
        for (uint c : blanks) {
            e = QStringLiteral("replace(%1, char(%2), '')").arg(e).arg(c);
        }
        return e;
    };
    const QString text = QStringLiteral("coalesce(n1.searchStr, '')");
    QString cls;
    for (uint c : rare) {
        cls += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    return QStringLiteral("length(CASE WHEN %1 GLOB '*[%2]*' THEN %3 ELSE %4 END)")
        .arg(text, cls, stripped(stripped(text, kCommonBlanks), rare), stripped(text, kCommonBlanks));
}

const QString kCountHead =
    QStringLiteral("SELECT COUNT(DISTINCT n1.unique_id) AS total FROM TABLE_NOTE_LIST n1 WHERE ");

}  // namespace

QList<NoteDayCount> countNotesByLocalDay(DBManager& store, const NoteListFilter& filter,
                                         const QString& userId, bool withWords) {
    NoteListFilter f = filter;
    f.pageSize.reset();
    static const QString wordSum = wordCountExpression();
    const QString words = withWords ? wordSum : QStringLiteral("0");
    // The list's own conditions, taken from its count statement: no row order and no columns
    // beyond the two summed; grouped by the creation day in local time.
    NoteListSql q = NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::Count, userId);
    QString sql;
    if (q.sql.startsWith(kCountHead)) {
        sql = QStringLiteral(
                  "SELECT strftime('%Y%m%d', CAST(coalesce(n1.create_time, 0) AS INTEGER), 'unixepoch', "
                  "'localtime') AS day, count(*) AS notes, sum(%1) AS words FROM TABLE_NOTE_LIST n1 WHERE %2 "
                  "GROUP "
                  "BY day")
                  .arg(words, q.sql.mid(kCountHead.size()));
    } else {
        q = NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::List, userId);
        sql = QStringLiteral(
                  "SELECT strftime('%Y%m%d', CAST(coalesce(n1.create_time, 0) AS INTEGER), 'unixepoch', "
                  "'localtime') AS day, count(*) AS notes, sum(%1) AS words FROM (%2) n1 GROUP BY day")
                  .arg(words, q.sql);
    }
    QList<NoteDayCount> out;
    for (const RowMap& r : store.selectSql(sql, q.values)) {
        out.append(NoteDayCount{r.value(QStringLiteral("day")).toString(),
                                r.value(QStringLiteral("notes")).toLongLong(),
                                r.value(QStringLiteral("words")).toLongLong()});
    }
    return out;
}

}  // namespace vorlen::db
