// The trigram index behind the note search only narrows the rows a search reads: over a generated
// store written through every write path, each search and count must give what the plain statement
// over every row gives.
#include <QJsonObject>

#include <random>

#include "db/note_list_action_helper.h"
#include "db/typed/note_helper.h"
#include "store_fixture.h"

using namespace vorlen;
using vorlen::db::NoteListActionHelper;
using vorlen::db::NoteListFilter;
using vorlen::db::RowMap;
using vorlen::test::StoreTest;

namespace {

// Latin in both cases, Chinese, accented letters whose case LIKE does not fold, and the
// characters LIKE and the index's query syntax treat specially.
const QStringList kAlphabet = {"a", "b", "e", "A", "B",  "E",  "中", "文", "笔", "记", "的",
                               "É", "é", "%", "_", "\\", "\"", "*",  "0",  "1",  " ",  "-"};

class NoteSearchIndexTest : public StoreTest {
protected:
    std::mt19937 rng{20261215};

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    QString text(int maxLen) {
        QString out;
        const int len = pick(maxLen + 1);
        for (int i = 0; i < len; ++i) {
            // Mostly letters, so that the common ones reach many rows.
            out += pick(4) == 0 ? kAlphabet[pick(int(kAlphabet.size()))] : kAlphabet[pick(3)];
        }
        return out;
    }
    QVariant attachment() {
        switch (pick(4)) {
            case 0:
                return QVariant();
            case 1:
                return QStringLiteral("[]");
            default:
                return QStringLiteral(R"([{"name":"%1","source_type":%2}])").arg(text(6)).arg(pick(5));
        }
    }
    RowMap note(const QString& uid, const QString& parent, int i) {
        RowMap row{{"id", uid},
                   {"unique_id", uid},
                   {"userId", pick(10) == 0 ? "u2" : "u1"},
                   {"status", pick(12) == 0 ? 2 : 1},
                   {"type", QString::number(QList<int>{1, 2, 3, 4, 5, 9, 30, 31}[pick(8)])},
                   // Repeated times, so that the row id decides between equal ones.
                   {"create_time", QString::number(1700000000 + pick(400))},
                   {"update_time", 1700000000 + i},
                   {"searchStr", pick(15) == 0 ? QVariant() : QVariant(text(12))},
                   {"attachment", attachment()},
                   {"is_archive", pick(6) == 0 ? 1 : 0},
                   {"is_vault", pick(15) == 0 ? 1 : 0},
                   {"is_todo", pick(5) == 0 ? 1 : 0},
                   {"is_collect", pick(5) == 0 ? 1 : 0},
                   {"folder_id", pick(3)}};
        if (!parent.isEmpty()) {
            row.set("parent_id", parent);
        }
        return row;
    }

    // Notes written through the raw layer, then changed, replaced and deleted through the raw
    // and typed layers and a pulled batch.
    void buildCorpus(int notes) {
        auto& m = store();
        ASSERT_TRUE(m.transaction([&] {
                         for (int i = 0; i < notes; ++i) {
                             const QString uid = QStringLiteral("n%1").arg(i);
                             if (auto r = m.insertNote("TABLE_NOTE_LIST", note(uid, {}, i)); !r.ok()) {
                                 return r;
                             }
                             if (pick(8) == 0) {
                                 const QString app = uid + QStringLiteral("_a");
                                 if (auto r = m.insertNote("TABLE_NOTE_LIST", note(app, uid, i)); !r.ok()) {
                                     return r;
                                 }
                             }
                         }
                         return db::DbResult::success();
                     }).ok());
        for (int i = 0; i < notes / 20; ++i) {
            const QString uid = QStringLiteral("n%1").arg(pick(notes));
            ASSERT_TRUE(m.updateByFields("TABLE_NOTE_LIST", RowMap{{"unique_id", uid}},
                                         RowMap{{"searchStr", text(10)}, {"attachment", attachment()}})
                            .ok());
            ASSERT_TRUE(
                m.deleteRows("TABLE_NOTE_LIST", RowMap{{"unique_id", QStringLiteral("n%1").arg(pick(notes))}})
                    .ok());
            ASSERT_TRUE(
                m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = ? WHERE parent_id = ?"),
                          {text(8), QStringLiteral("n%1").arg(pick(notes))})
                    .ok());
        }
        // A row replaced under its own row id (no delete trigger fires for it).
        ASSERT_TRUE(
            m.execute(QStringLiteral("INSERT OR REPLACE INTO TABLE_NOTE_LIST (auto_id, unique_id, userId, "
                                     "status, type, create_time, searchStr) SELECT auto_id, unique_id, "
                                     "userId, 1, type, create_time, ? FROM TABLE_NOTE_LIST WHERE "
                                     "parent_id IS NULL LIMIT 30"),
                      {QStringLiteral("replaced 中文 text")})
                .ok());
        // A pulled page: new rows and rows replacing existing ones by row id.
        db::NoteBatch batch;
        for (int i = 0; i < 40; ++i) {
            const QString uid = QStringLiteral("pulled%1").arg(i);
            batch.insetList.append(QJsonObject{{"id", uid},
                                               {"unique_id", uid},
                                               {"userId", "u1"},
                                               {"status", 1},
                                               {"type", 1},
                                               {"create_time", 1700000000 + pick(400)},
                                               {"update_time", 1700000000},
                                               {"content", "[]"},
                                               {"searchStr", text(10)},
                                               {"is_archive", 0},
                                               {"is_top", 0}});
        }
        const auto existing = m.selectSql(QStringLiteral(
            "SELECT auto_id, unique_id, create_time FROM TABLE_NOTE_LIST WHERE parent_id IS NULL ORDER BY "
            "auto_id DESC LIMIT 40"));
        for (const RowMap& r : existing) {
            batch.upsertList.append(
                QJsonObject{{"auto_id", r.value("auto_id").toLongLong()},
                            {"id", r.value("unique_id").toString()},
                            {"unique_id", r.value("unique_id").toString()},
                            {"userId", "u1"},
                            {"status", 1},
                            {"type", 1},
                            {"create_time", r.value("create_time").toString().toLongLong()},
                            {"update_time", 1700000001},
                            {"content", "[]"},
                            {"searchStr", text(10)},
                            {"is_archive", 0},
                            {"is_top", 0}});
        }
        ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(batch));
    }

    // Search texts of one to six characters, half of them cut from stored texts so that they hit.
    QStringList searchTexts(int count) {
        const auto stored = store().selectSql(
            QStringLiteral("SELECT searchStr FROM TABLE_NOTE_LIST WHERE length(searchStr) > 6"));
        QStringList out = {"a", "A", "e", "中", "的", "é", "É", "%", "_", "\\", "\"", "a b", "ab", "%_"};
        while (out.size() < count) {
            if (pick(2) == 0 && !stored.isEmpty()) {
                const QString s = stored[pick(int(stored.size()))].value("searchStr").toString();
                const int len = 1 + pick(6);
                out.append(s.mid(pick(int(s.size()) - len + 1), len));
            } else {
                QString t;
                const int len = 1 + pick(6);
                for (int i = 0; i < len; ++i) {
                    t += kAlphabet[pick(int(kAlphabet.size()))];
                }
                out.append(t);
            }
        }
        return out;
    }

    QList<NoteListFilter> filtersFor(const QString& searchText) {
        QList<NoteListFilter> out;
        NoteListFilter f;
        f.searchText = searchText;
        f.pageSize = 20;
        out.append(f);
        f.page = 3;
        f.isUpDateSorting = true;
        out.append(f);
        NoteListFilter all;
        all.searchText = searchText;
        all.is_archive = true;
        all.blockTypes = QStringList{"video", "textAndVideo"};
        out.append(all);
        NoteListFilter vault;
        vault.searchText = searchText;
        vault.isSafetyBox = true;
        vault.folderId = 1;
        out.append(vault);
        return out;
    }

    struct Answers {
        QList<QStringList> lists;
        QList<qint64> counts;
        QList<QVariantMap> panels;
        bool operator==(const Answers&) const = default;
    };
    Answers answer(const QStringList& texts) {
        auto& h = NoteListActionHelper::instance();
        Answers a;
        for (const QString& t : texts) {
            for (const NoteListFilter& f : filtersFor(t)) {
                QStringList ids;
                for (const auto& item : h.queryNoteList(f)) {
                    ids.append(item.row.value("auto_id").toString() + ":" +
                               item.row.value("unique_id").toString() + "+" +
                               QString::number(item.appendRecords.size()));
                }
                a.lists.append(ids);
                a.counts.append(h.countNoteList(f));
            }
            NoteListFilter panel;
            panel.searchText = t;
            const auto c = h.countNoteAllType(panel, QStringLiteral("u1"));
            a.panels.append(c ? c->toJson().toVariantMap() : QVariantMap{{"failed", true}});
        }
        return a;
    }
    // The same calls with the index gone, inside a transaction that is rolled back.
    Answers answerWithoutIndex(const QStringList& texts) {
        Answers a;
        auto& m = store();
        (void)m.transaction([&] {
            for (const char* drop :
                 {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
                  "DROP TABLE note_search_terms", "DROP TABLE note_search_index"}) {
                EXPECT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
            }
            a = answer(texts);
            return db::dbFailure(QStringLiteral("roll back"));
        });
        EXPECT_EQ(m.selectSql("SELECT name FROM sqlite_master WHERE name = 'note_search_index'").size(), 1);
        return a;
    }
    void expectSame(const QStringList& texts) {
        const Answers indexed = answer(texts);
        const Answers plain = answerWithoutIndex(texts);
        ASSERT_EQ(indexed.lists.size(), plain.lists.size());
        int found = 0;
        for (int i = 0; i < indexed.lists.size(); ++i) {
            const QString text = texts[i / 4];
            EXPECT_EQ(indexed.lists[i], plain.lists[i])
                << "search '" << text.toStdString() << "' filter " << i % 4;
            EXPECT_EQ(indexed.counts[i], plain.counts[i])
                << "search '" << text.toStdString() << "' filter " << i % 4;
            found += indexed.lists[i].isEmpty() ? 0 : 1;
        }
        for (int i = 0; i < indexed.panels.size(); ++i) {
            EXPECT_EQ(indexed.panels[i], plain.panels[i]) << "panel for '" << texts[i].toStdString() << "'";
        }
        // The corpus is useful only when many searches find something.
        EXPECT_GT(found, indexed.lists.size() / 3);
    }
};

// 6,000 notes: the common letters reach more rows than the index narrows to, so every way a search
// reads the store is taken (trigram phrase, short-word terms, the time order walked for a common
// word, every row for several words).
TEST_F(NoteSearchIndexTest, SearchesAndCountsEqualThePlainStatementOverEveryRow) {
    buildCorpus(6000);
    expectSame(searchTexts(160));
}

// A store written before the index had it: its rows are indexed on the first open, and later writes
// keep the index in step.
TEST_F(NoteSearchIndexTest, AStoreWithoutTheIndexGetsItOnOpen) {
    buildCorpus(400);
    auto& m = store();
    for (const char* drop :
         {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
          "DROP TABLE note_search_terms", "DROP TABLE note_search_index"}) {
        ASSERT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
    }
    ASSERT_TRUE(m.insertNote("TABLE_NOTE_LIST", note(QStringLiteral("late"), {}, 1)).ok());
    m.close();
    ASSERT_NE(store().myDB(), nullptr);
    const auto indexed = store().selectSql(QStringLiteral(
        "SELECT (SELECT count(*) FROM note_search_index) AS i, (SELECT count(*) FROM TABLE_NOTE_LIST) AS n"));
    ASSERT_EQ(indexed.size(), 1);
    EXPECT_EQ(indexed.first().value("i").toLongLong(), indexed.first().value("n").toLongLong());
    // A second open adds nothing.
    store().close();
    const auto again = store().selectSql(QStringLiteral("SELECT count(*) AS i FROM note_search_index"));
    EXPECT_EQ(again.first().value("i").toLongLong(), indexed.first().value("i").toLongLong());
    ASSERT_TRUE(store().insertNote("TABLE_NOTE_LIST", note(QStringLiteral("after"), {}, 2)).ok());
    expectSame(searchTexts(40));
}

}  // namespace
