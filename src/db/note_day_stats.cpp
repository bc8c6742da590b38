#include "db/note_day_stats.h"

#include "db/db_manager.h"

namespace vorlen::db {

namespace {

/// The search text's length without the white space the text count removes.
QString wordCountExpression() {
    QList<uint> blanks{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                       0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
    for (uint c = 0x2000; c <= 0x200A; ++c) {
        blanks.append(c);
    }
    QString e = QStringLiteral("coalesce(d.searchStr, '')");
    for (uint c : blanks) {
        e = QStringLiteral("replace(%1, char(%2), '')").arg(e).arg(c);
    }
    return QStringLiteral("length(%1)").arg(e);
}

}  // namespace

QList<NoteDayCount> countNotesByLocalDay(DBManager& store, const NoteListFilter& filter,
                                         const QString& userId) {
    NoteListFilter f = filter;
    f.pageSize.reset();
    const NoteListSql list =
        NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::List, userId);
    static const QString words = wordCountExpression();
    const QString sql = QStringLiteral(
                            "SELECT strftime('%Y%m%d', CAST(coalesce(d.create_time, 0) AS INTEGER), "
                            "'unixepoch', 'localtime') AS "
                            "day, count(*) AS notes, sum(%1) AS words FROM (%2) d GROUP BY day")
                            .arg(words, list.sql);
    QList<NoteDayCount> out;
    for (const RowMap& r : store.selectSql(sql, list.values)) {
        out.append(NoteDayCount{r.value(QStringLiteral("day")).toString(),
                                r.value(QStringLiteral("notes")).toLongLong(),
                                r.value(QStringLiteral("words")).toLongLong()});
    }
    return out;
}

}  // namespace vorlen::db
