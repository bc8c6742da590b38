// The trigram index behind the note search only narrows the rows a search reads: over a generated
// store written through every write path, each search and count must give what the plain statement
// over every row gives.
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../bench/bench_corpus.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/search_index_fill.h"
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
    static constexpr qint64 kBound = 25;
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
        // Video notes beside every 37th note, with its text and time, some with a link video.
        ASSERT_TRUE(m.execute(QStringLiteral(
                                  "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, status, type, "
                                  "create_time, searchStr, attachment, is_archive, is_todo) SELECT "
                                  "unique_id || '-v', userId, status, '4', create_time, searchStr, CASE WHEN "
                                  "auto_id % 2 THEN attachment ELSE ? END, is_archive, is_todo FROM "
                                  "TABLE_NOTE_LIST WHERE parent_id IS NULL AND auto_id % 37 = 0"),
                              {QStringLiteral(R"([{"name":"v","source_type":4}])")})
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
            batch.upsertList.append(pulledCopy(r, text(10)));
        }
        ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(batch));
    }

    // A pulled page's copy of a stored note (auto_id, unique_id, create_time), replacing it under its
    // row id with another text.
    static QJsonObject pulledCopy(const RowMap& r, const QString& searchStr) {
        return QJsonObject{{"auto_id", r.value("auto_id").toLongLong()},
                           {"id", r.value("unique_id").toString()},
                           {"unique_id", r.value("unique_id").toString()},
                           {"userId", "u1"},
                           {"status", 1},
                           {"type", 1},
                           {"create_time", r.value("create_time").toString().toLongLong()},
                           {"update_time", 1700000001},
                           {"content", "[]"},
                           {"searchStr", searchStr},
                           {"is_archive", 0},
                           {"is_top", 0}};
    }

    // Notes as a user writes them (the benchmarks' generator), with a share of other users' and
    // deleted ones, written through the store's insert.
    void buildGeneratedCorpus(int notes) {
        bench::NoteCorpus corpus(7);
        auto& m = store();
        auto rowOf = [&](const bench::CorpusNote& n) {
            RowMap row{{"id", QString::fromStdString(n.uniqueId)},
                       {"unique_id", QString::fromStdString(n.uniqueId)},
                       {"userId", pick(10) == 0 ? "u2" : "u1"},
                       {"status", pick(12) == 0 ? 2 : 1},
                       {"type", QString::fromStdString(n.type)},
                       {"content", QString::fromStdString(n.content)},
                       {"create_time", QString::number(n.createTime)},
                       {"update_time", qlonglong(n.createTime)},
                       {"searchStr", QString::fromStdString(n.searchStr)},
                       {"attachment", QString::fromStdString(n.attachment)},
                       {"is_archive", n.archive ? 1 : 0},
                       {"is_vault", n.vault ? 1 : 0},
                       {"is_todo", n.todo ? 1 : 0},
                       {"is_collect", n.collect ? 1 : 0},
                       {"folder_id", n.folderId % 3}};
            if (!n.parentId.empty()) {
                row.set("parent_id", QString::fromStdString(n.parentId));
            }
            return row;
        };
        ASSERT_TRUE(m.transaction([&] {
                         for (int i = 0; i < notes; ++i) {
                             const bench::CorpusNote n = corpus.note(i);
                             if (auto r = m.insertNote("TABLE_NOTE_LIST", rowOf(n)); !r.ok()) {
                                 return r;
                             }
                             const int records = corpus.appendRecordCount();
                             for (int k = 0; k < records; ++k) {
                                 if (auto r =
                                         m.insertNote("TABLE_NOTE_LIST", rowOf(corpus.appendRecord(n, k)));
                                     !r.ok()) {
                                     return r;
                                 }
                             }
                         }
                         return db::DbResult::success();
                     }).ok());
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
        NoteListFilter images;
        images.searchText = searchText;
        images.is_archive = true;
        images.isCollect = true;
        images.blockTypes = QStringList{"textAndImage", "image"};
        out.append(images);
        NoteListFilter voice;
        voice.searchText = searchText;
        voice.isTodo = true;
        voice.blockTypes = QStringList{"all", "voice", "audio", "5"};
        out.append(voice);
        return out;
    }
    static constexpr int kFilters = 6;

    struct Answers {
        QList<QStringList> lists;
        QList<qint64> counts;
        QList<qint64> boundedCounts;  // counting stopped at kBound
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
                a.boundedCounts.append(h.countNoteList(f, kBound));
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
            for (const char* drop : {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad",
                                     "DROP TRIGGER note_search_au", "DROP TRIGGER note_search_bi",
                                     "DROP TABLE note_search_terms", "DROP TABLE note_search_index"}) {
                EXPECT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
            }
            a = answer(texts);
            return db::dbFailure(QStringLiteral("roll back"));
        });
        EXPECT_EQ(m.selectSql("SELECT name FROM sqlite_master WHERE name = 'note_search_index'").size(), 1);
        return a;
    }
    // The fill of an index the open made for rows stored before it, run between the loop's turns.
    void awaitFill() {
        ASSERT_NE(store().searchIndexFill(), nullptr) << "the open fills the new index";
        ASSERT_TRUE(test::waitUntil([&] { return !store().searchIndexFill()->running(); }, 60000));
    }
    // The in-memory index of short words, built from the store as it is now.
    void buildGrams() {
        ASSERT_NE(db::searchGramsOf(store()), nullptr);
        db::searchGramsOf(store())->waitUntilBuilt(*store().myDB());
        ASSERT_GT(db::searchGramsOf(store())->memoryBytes(), 0);
    }
    // How many of the texts' counts the in-memory index answers.
    int countedInMemory(const QStringList& texts) {
        int n = 0;
        for (const QString& t : texts) {
            for (const NoteListFilter& f : filtersFor(t)) {
                n += db::countNoteListInMemory(f) ? 1 : 0;
            }
        }
        return n;
    }
    void expectSame(const QStringList& texts) {
        buildGrams();
        const Answers indexed = answer(texts);
        const Answers plain = answerWithoutIndex(texts);
        ASSERT_EQ(indexed.lists.size(), plain.lists.size());
        int found = 0;
        for (int i = 0; i < indexed.lists.size(); ++i) {
            const QString text = texts[i / kFilters];
            EXPECT_EQ(indexed.lists[i], plain.lists[i])
                << "search '" << text.toStdString() << "' filter " << i % kFilters;
            EXPECT_EQ(indexed.counts[i], plain.counts[i])
                << "search '" << text.toStdString() << "' filter " << i % kFilters;
            EXPECT_EQ(indexed.boundedCounts[i], std::min(plain.counts[i], kBound))
                << "search '" << text.toStdString() << "' filter " << i % kFilters;
            found += indexed.lists[i].isEmpty() ? 0 : 1;
        }
        for (int i = 0; i < indexed.panels.size(); ++i) {
            EXPECT_EQ(indexed.panels[i], plain.panels[i]) << "panel for '" << texts[i].toStdString() << "'";
        }
        // The corpus is useful only when many searches find something.
        EXPECT_GT(found, indexed.lists.size() / 3);
    }
};

// The left panel's figures straight from today's statements: the counts by type with the three
// extra counts, and the two counts of the video and voice filters.
db::NoteCountModel panelFromPlainStatements(NoteListFilter f) {
    using Mode = NoteListActionHelper::Mode;
    auto& m = db::DBManager::instance();
    f.isSafetyBox = false;
    QHash<qint64, qint64> byType;
    const auto all = NoteListActionHelper::makeUpNoteListSql(f, Mode::CountAllType, QStringLiteral("u1"));
    for (const RowMap& r : m.selectSql(all.sql, all.values)) {
        byType[r.value("type").toString().toLongLong()] += r.value("total").toLongLong();
    }
    auto count = [&](const QStringList& types) {
        NoteListFilter g = f;
        g.blockTypes = types;
        const auto q = NoteListActionHelper::makeUpNoteListSql(g, Mode::Count, QStringLiteral("u1"));
        const auto rows = m.selectSql(q.sql, q.values);
        return rows.isEmpty() ? qint64(0) : rows.first().value("total").toLongLong();
    };
    db::NoteCountModel out;
    out.videoCount = count({"video", "textAndVideo"});
    out.voiceCount = count({"voice", "audio"});
    out.textCount = byType.value(1);
    out.imageCount = byType.value(2) + byType.value(30) + byType.value(4) + byType.value(31) +
                     byType.value(3) + byType.value(7) + byType.value(32) - out.videoCount - out.voiceCount;
    out.fileCount = byType.value(5);
    out.locationCount = byType.value(6);
    out.longNote = byType.value(9);
    for (auto it = byType.cbegin(); it != byType.cend(); ++it) {
        out.noteTotal += it.key() < -3 || it.key() > -1 ? it.value() : 0;
    }
    out.todoCount = byType.value(-1);
    out.collectCount = byType.value(-2);
    out.totalCount = byType.value(-3);
    return out;
}

// The panel's counts without a search (one pass over the covering index) and with each filter.
TEST_F(NoteSearchIndexTest, PanelCountsEqualTodaysStatements) {
    buildCorpus(3000);
    QList<NoteListFilter> filters(8);
    filters[1].folderId = 1;
    filters[2].isTodo = true;
    filters[3].is_archive = true;
    filters[4].isNoFolder = true;
    filters[5].tagName = QStringLiteral("none");
    filters[6].searchText = QStringLiteral("ab");
    filters[7].startTime = 1700000100;
    filters[7].endTime = 1700000300;
    for (int i = 0; i < filters.size(); ++i) {
        const auto got = NoteListActionHelper::instance().countNoteAllType(filters[i], QStringLiteral("u1"));
        ASSERT_TRUE(got.has_value()) << i;
        const db::NoteCountModel want = panelFromPlainStatements(filters[i]);
        EXPECT_EQ(got->toJson(), want.toJson()) << "filter " << i;
        EXPECT_GT(want.totalCount, 0);
    }
}

// 6,000 notes: the common letters reach more rows than the index narrows to, so every way a search
// reads the store is taken (trigram phrase, short-word terms, the time order walked for a common
// word, every row for several words).
TEST_F(NoteSearchIndexTest, SearchesAndCountsEqualThePlainStatementOverEveryRow) {
    buildCorpus(6000);
    expectSame(searchTexts(160));
}

// A search text of 700 words (SQLite refuses a statement of 500 compound terms) counts its first
// words only: the list, the count and the panel's counts answer as for those words, and they find notes.
TEST_F(NoteSearchIndexTest, ASearchOfManyWordsAnswersForItsFirstWords) {
    buildCorpus(3000);
    QStringList words{QStringLiteral("a"), QStringLiteral("中")};
    for (int i = 0; words.size() < 700; ++i) {
        words.append(QStringLiteral("w%1").arg(i));
    }
    const QString capped = words.mid(0, NoteListActionHelper::kMaxSearchWords).join(QLatin1Char(' '));
    const Answers many = answer({words.join(QLatin1Char(' '))});
    EXPECT_EQ(many, answer({capped}));
    EXPECT_FALSE(many.lists.first().isEmpty()) << "notes holding the first words are listed";
}

// Notes as a user writes them (long mixed Chinese and Latin texts, append records, attachments):
// 200 texts, cut from them or drawn at random, give what the plain statement gives.
TEST_F(NoteSearchIndexTest, SearchesOverGeneratedNotesEqualThePlainStatement) {
    buildGeneratedCorpus(1200);
    QStringList texts = {"t",      "记",        "会议",      "笔记",    "the",
                         "budget", "会议 预算", "team plan", "2024-05", "琥珀"};
    texts.append(searchTexts(200 - int(texts.size())));
    expectSame(texts);
    // The words are counted in memory, not by the statement: short common ones by their bits, the
    // others through the trigram index.
    const QStringList inMemory = {"t",      "记",        "会议",      "会议 t",  "the",
                                  "budget", "会议 预算", "team plan", "2024-05", "琥珀"};
    EXPECT_EQ(countedInMemory(inMemory), int(inMemory.size()) * kFilters);
}

// Rows the trigram index reads apart from LIKE: case beyond ASCII (É and é, the Kelvin sign, ẞ and
// ß, the micro sign), a NUL inside a text, bytes that are not UTF-8, words found only in an
// attachment's JSON outside its names (before the first name, after the last quote, beside a
// name beyond ASCII), and, once counted, rows a pulled page replaces under their row id. Every
// count the index gives equals the plain statement's.
TEST_F(NoteSearchIndexTest, WordsLookedUpInTheTrigramIndexCountAsThePlainStatement) {
    buildCorpus(1500);
    auto& m = store();
    const QStringList special = {
        "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, status, type, create_time, searchStr, attachment) "
        "VALUES ('s1', 'u1', 1, '1', '1700000001', 'temp 300' || char(8490) || ' done', '[]'), "
        "('s2', 'u1', 1, '1', '1700000002', 'straße STRAẞE strasse', NULL), "
        "('s3', 'u1', 1, '1', '1700000003', 'Éclair éclair µsec', '[]'), "
        "('s4', 'u1', 1, '1', '1700000004', 'before' || char(0) || 'after the nul', '[]'), "
        "('s5', 'u1', 1, '1', '1700000005', CAST(x'616263ff6465662062' AS TEXT), '[]'), "
        "('s6', 'u1', 1, '30', '1700000006', 'photo note', "
        "'[{\"file_id\":\"zzfile77\",\"name\":\"photo.jpg\",\"size\":2024}]'), "
        "('s7', 'u1', 1, '5', '1700000007', 'file note', '[{\"NAME\":\"Report.PDF\"}]'), "
        "('s8', 'u1', 1, '5', '1700000008', 'titled', "
        "'[{\"title\":\"标题xyz\",\"name\":\"a.png\",\"size\":1}]')",
        "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, create_time, searchStr, "
        "attachment) VALUES ('s9', 'n3', 'u1', 1, '1', '1700000009', 'record 300' || char(8490), "
        "'[{\"file_id\":\"zzfile78\",\"name\":\"rec.mp3\"}]')",
    };
    for (const QString& statement : special) {
        ASSERT_TRUE(m.execute(statement).ok()) << statement.toStdString();
    }
    const QStringList words = {"300k",     "300K",     "straße",  "STRAẞE", "strasse", "éclair",
                               "Éclair",   "µsec",     "after",   "before", "abc",     "def b",
                               "zzfile77", "zzfile78", "2024",    "size",   "report",  "xyz",
                               "标题x",    "photo",    "file_id", "a.png",  "rec.mp3", "done 300k"};
    QStringList texts = words;
    texts.append(searchTexts(40));
    expectSame(texts);
    EXPECT_GT(countedInMemory(words), int(words.size()) * kFilters * 3 / 4);

    // A pulled page replaces rows under their row id: their old words are no longer found.
    db::NoteBatch batch;
    for (const RowMap& r : m.selectSql(QStringLiteral(
             "SELECT auto_id, unique_id, create_time FROM TABLE_NOTE_LIST WHERE unique_id IN ('s6', 's7', "
             "'n1', 'n2')"))) {
        QJsonObject copy = pulledCopy(r, QStringLiteral("replaced zznew"));
        copy.insert("attachment", "[]");
        batch.upsertList.append(copy);
    }
    ASSERT_EQ(batch.upsertList.size(), 4);
    ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(batch));
    QStringList after = {"photo", "report", "zznew", "replaced"};
    after.append(texts);
    expectSame(after);
    EXPECT_EQ(countedInMemory({"photo", "report"}), 2 * kFilters);
}

// The in-memory index of short words is built once, then kept by reading again each row written on
// the store's connection: after changes of every kind (texts and attachment names, records moved to
// other notes or to the top, a note's unique id, user, state, type, folder and safety box changed,
// rows deleted, replaced under their row id and added past the highest), its counts are the plain
// statement's. A write by another connection makes it build again.
TEST_F(NoteSearchIndexTest, ShortWordCountsFollowEveryWriteAfterTheIndexIsBuilt) {
    buildCorpus(3000);
    buildGrams();
    const QStringList texts = {"a", "b", "e", "ab", "A", "ba", "a b", "e B", "Ab e"};
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters);
    auto& m = store();
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(m.updateByFields("TABLE_NOTE_LIST",
                                     RowMap{{"unique_id", QStringLiteral("n%1").arg(pick(3000))}},
                                     RowMap{{"searchStr", text(10)}, {"attachment", attachment()}})
                        .ok());
    }
    for (const char* change : {
             "UPDATE TABLE_NOTE_LIST SET parent_id = 'n' || (auto_id % 97) WHERE parent_id IS NOT NULL AND "
             "auto_id % 3 = 0",
             "DELETE FROM TABLE_NOTE_LIST WHERE unique_id IN ('n5', 'n7')",
             // The records of the deleted n5 now belong to the row that was n11.
             "UPDATE TABLE_NOTE_LIST SET unique_id = 'n5' WHERE unique_id = 'n11'",
             "UPDATE TABLE_NOTE_LIST SET unique_id = '' WHERE unique_id = 'n13'",
             "UPDATE TABLE_NOTE_LIST SET parent_id = '' WHERE parent_id IN ('n17', 'n19', 'n23')",
             "UPDATE TABLE_NOTE_LIST SET userId = CASE userId WHEN 'u1' THEN 'u2' ELSE 'u1' END, status = 3 "
             "- "
             "status WHERE auto_id % 97 = 0",
             "UPDATE TABLE_NOTE_LIST SET type = '30', folder_id = 1, is_vault = 1 - coalesce(is_vault, 0) "
             "WHERE auto_id % 89 = 0",
             "INSERT OR REPLACE INTO TABLE_NOTE_LIST (auto_id, unique_id, userId, status, type, create_time, "
             "searchStr, attachment) SELECT auto_id, unique_id, userId, 1, '2', create_time, 'BA', "
             "'[{\"name\":\"ab\"}]' FROM TABLE_NOTE_LIST WHERE parent_id IS NULL AND auto_id % 53 = 0",
         }) {
        ASSERT_TRUE(m.execute(QString::fromLatin1(change)).ok()) << change;
    }
    for (int i = 0; i < 30; ++i) {
        const QString uid = QStringLiteral("late%1").arg(i);
        ASSERT_TRUE(
            m.insertNote("TABLE_NOTE_LIST", note(uid, i % 3 ? QString() : QStringLiteral("n%1").arg(i), i))
                .ok());
    }
    expectSame(texts);
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters) << "kept, not built again";

    {
        SQLite::Database other(storePath().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("UPDATE TABLE_NOTE_LIST SET searchStr = 'bb' WHERE auto_id % 5 = 0");
    }
    EXPECT_FALSE(db::countNoteListInMemory(filtersFor("a").first()));
    expectSame(texts);
    EXPECT_EQ(countedInMemory(texts), int(texts.size()) * kFilters);
}

// Words of three characters or more that a third of the notes hold (as "meeting" in a work notebook)
// are counted from bits of their own, as the short ones are: alone, in any case, two together and
// beside a Chinese word, and after writes that add and take out such a word in a note's text, in an
// append record, in an attachment's name and in its JSON outside the names.
TEST_F(NoteSearchIndexTest, CommonLongerWordsAreCountedInMemoryAndFollowWrites) {
    auto& m = store();
    bench::fillCorpus(*m.myDB(), "u1", 3000, 20261219, bench::WordSpread::Even);
    buildGrams();
    const QStringList words = {"budget", "BUDGET", "meeting", "udg", "deadline"};
    for (const QString& w : words) {
        EXPECT_TRUE(db::searchGramsOf(m)->rowsHolding(w.toUtf8())) << w.toStdString();
    }
    const QStringList texts = words + QStringList{"team plan", "merge sync", "budget 会议", "not"};
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters);
    expectSame(texts);
    for (const char* change : {
             "UPDATE TABLE_NOTE_LIST SET searchStr = replace(searchStr, 'budget', 'bud get') WHERE auto_id % "
             "31 = 0",
             "UPDATE TABLE_NOTE_LIST SET searchStr = searchStr || ' Budget' WHERE auto_id % 37 = 1",
             "UPDATE TABLE_NOTE_LIST SET attachment = '[{\"name\":\"Deadline.pdf\"}]' WHERE auto_id % 43 = 2",
             "UPDATE TABLE_NOTE_LIST SET attachment = '[{\"file_id\":\"meeting\",\"name\":\"a\"}]' "
             "WHERE auto_id % 47 = 3",
             "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, create_time, "
             "searchStr, "
             "attachment) SELECT unique_id || '_r', unique_id, userId, 1, '1', create_time, 'a record: "
             "budget team', '[]' FROM TABLE_NOTE_LIST WHERE parent_id IS NULL AND auto_id % 53 = 4",
             "DELETE FROM TABLE_NOTE_LIST WHERE auto_id % 59 = 5",
         }) {
        ASSERT_TRUE(m.execute(QString::fromUtf8(change)).ok()) << change;
    }
    // Fewer rows written than the index builds again for: it reads each of them again.
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters) << "kept, not built again";
    expectSame(texts);
}

// A word in a little over 5,000 of 37,000 rows: too many candidates for a page, which walks the
// time order, but few enough for an exact count to read them by row id. Both give what the plain
// statement gives, with append records, attachment names, other users, deleted, archived and vault
// rows among the candidates.
TEST_F(NoteSearchIndexTest, ACountReadsTheCandidatesOfAWordTooCommonForAPage) {
    auto& m = store();
    ASSERT_TRUE(
        m.execute(
             QStringLiteral("WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 36000) "
                            "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, status, type, create_time, "
                            "update_time, searchStr, attachment, is_archive, is_vault, is_todo, folder_id) "
                            "SELECT 'g' || n, CASE WHEN n % 17 = 0 THEN 'u2' ELSE 'u1' END, CASE WHEN n % 13 "
                            "= 0 THEN 2 ELSE 1 END, CASE WHEN n % 9 = 0 THEN '4' ELSE '1' END, 1700000000 + "
                            "n * 7919 % 5000, 1700000000 + n, 'note ' || n || CASE n % 7 WHEN 0 THEN CASE "
                            "WHEN n % 2 = 0 THEN ' KX 会议' ELSE ' kx 记' END WHEN 3 THEN ' 琥珀' ELSE '' "
                            "END, CASE WHEN n % 7 = 1 AND n % 29 = 0 THEN '[{\"name\":\"kx.pdf\"}]' WHEN n % "
                            "31 = 0 THEN '[{\"name\":\"v\",\"source_type\":4}]' ELSE '[]' END, n % 11 = 0, "
                            "n % 19 = 0, n % 5 = 0, n % 3 FROM i"))
            .ok());
    ASSERT_TRUE(m.execute(QStringLiteral(
                              "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, "
                              "create_time, searchStr, attachment) SELECT unique_id || '_a', unique_id, "
                              "userId, CASE WHEN auto_id % 4 = 0 THEN 2 ELSE 1 END, '1', create_time, CASE "
                              "WHEN auto_id % 100 < 50 THEN 'record kx' ELSE 'record' END, '[]' FROM "
                              "TABLE_NOTE_LIST WHERE auto_id % 50 = 1"))
                    .ok());
    const auto words = m.selectSql(
        QStringLiteral("SELECT count(*) AS n, (SELECT max(auto_id) FROM TABLE_NOTE_LIST) AS rows FROM "
                       "TABLE_NOTE_LIST WHERE searchStr LIKE '%kx%' OR attachment LIKE '%kx%'"));
    ASSERT_EQ(words.size(), 1);
    ASSERT_GT(words.first().value("n").toLongLong(), 5000);
    ASSERT_LT(words.first().value("n").toLongLong(), words.first().value("rows").toLongLong() / 6);
    expectSame({"kx", "KX", "k", "x 会", "琥珀 kx", "kx 琥珀"});
}

// The statements the store's connection runs in `fn`.
std::vector<std::string> statementsOf(db::DBManager& m, const std::function<void()>& fn) {
    std::vector<std::string> seen;
    sqlite3* handle = m.myDB()->getHandle();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) {
            if (const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(p))) {
                static_cast<std::vector<std::string>*>(ctx)->push_back(text);
            }
            return 0;
        },
        &seen);
    fn();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return seen;
}

// Words in a few notes (read by row id), in some thousand (the time order walked) and a character
// in a tenth of them: a page lists the notes the in-memory index finds, named by row id in its
// statement, and gives what the plain statement gives, with append records, other users, deleted,
// archived and vault rows among them; after writes that add and take out the words in texts,
// records and attachment names, move records and delete rows, it still does, without a new build.
TEST_F(NoteSearchIndexTest, APageOfTheNotesTheInMemoryIndexFindsFollowsWrites) {
    auto& m = store();
    ASSERT_TRUE(
        m.execute(
             QStringLiteral("WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 9000) "
                            "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, status, type, create_time, "
                            "update_time, searchStr, attachment, is_archive, is_vault, is_todo, is_collect, "
                            "folder_id) SELECT 'g' || n, CASE WHEN n % 17 = 0 THEN 'u2' ELSE 'u1' END, CASE "
                            "WHEN n % 13 = 0 THEN 2 ELSE 1 END, CASE n / 7 % 5 WHEN 0 THEN '4' WHEN "
                            "1 THEN '2' WHEN 2 THEN '30' WHEN 3 THEN '3' ELSE '1' END, 1700000000 + n * 7919 "
                            "% 5000, 1700000000 + n, "
                            "'note ' || n || CASE WHEN n "
                            "% 61 = 0 THEN ' qzw' ELSE '' END || CASE WHEN n % 7 = 2 THEN ' Wvo' ELSE '' END "
                            "|| CASE WHEN n % 10 = 3 THEN ' 鹤' ELSE '' END, CASE WHEN n % 67 = 5 THEN "
                            "'[{\"name\":\"qzw.pdf\"}]' ELSE '[]' END, n % 11 = 0, n % 19 = 0, n % 4 = 0, n "
                            "% 3 = 0, n % 3 "
                            "FROM i"))
            .ok());
    ASSERT_TRUE(
        m.execute(QStringLiteral(
                      "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, "
                      "create_time, searchStr, attachment) SELECT unique_id || '_a', unique_id, "
                      "userId, CASE WHEN auto_id % 4 = 0 THEN 2 ELSE 1 END, '1', create_time, CASE "
                      "WHEN auto_id % 3 = 0 THEN 'record qzw' WHEN auto_id % 3 = 1 THEN 'record wvo 鹤' "
                      "ELSE 'record' END, '[]' FROM TABLE_NOTE_LIST WHERE auto_id % 97 = 1"))
            .ok());
    buildGrams();
    const QStringList texts = {"qzw", "QZW", "wvo", "鹤", "qzw wvo", "鹤 qzw", "zw"};
    expectSame(texts);
    for (const char* word : {"qzw", "wvo", "鹤"}) {
        NoteListFilter f;
        f.searchText = QString::fromUtf8(word);
        f.pageSize = 20;
        const auto statements =
            statementsOf(m, [&] { (void)NoteListActionHelper::instance().queryNoteList(f); });
        // Either the page's statement names the found notes, or the page's rows are read by id alone.
        const bool byIds = std::any_of(statements.begin(), statements.end(), [](const std::string& sql) {
            const size_t at = sql.find("n1.auto_id IN (");
            const std::string rows = "SELECT * FROM TABLE_NOTE_LIST WHERE auto_id IN (";
            return (sql.rfind("SELECT n1.", 0) == 0 && at != std::string::npos &&
                    std::isdigit(sql[at + 15])) ||
                   (sql.rfind(rows, 0) == 0 && std::isdigit(sql[rows.size()]));
        });
        EXPECT_TRUE(byIds) << word << ": the page names the notes the in-memory index found";
    }
    for (const char* change : {
             "UPDATE TABLE_NOTE_LIST SET searchStr = replace(searchStr, 'qzw', 'q zw') WHERE auto_id % 122 = "
             "61",
             "UPDATE TABLE_NOTE_LIST SET searchStr = searchStr || ' QZW' WHERE auto_id % 301 = 7",
             "UPDATE TABLE_NOTE_LIST SET searchStr = replace(searchStr, '鹤', '') WHERE auto_id % 100 = 3",
             "UPDATE TABLE_NOTE_LIST SET attachment = '[{\"name\":\"wvo.png\"}]' WHERE auto_id % 211 = 9",
             "UPDATE TABLE_NOTE_LIST SET parent_id = 'g' || (auto_id % 500 + 2) WHERE parent_id IS NOT NULL "
             "AND auto_id % 2 = 0",
             "UPDATE TABLE_NOTE_LIST SET is_archive = 1 - is_archive, status = 3 - status WHERE auto_id % "
             "173 "
             "= 11",
             "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, create_time, "
             "searchStr, "
             "attachment) VALUES ('g4_b', 'g4', 'u1', 1, '1', 1700009999, 'late qzw', '[]')",
             "DELETE FROM TABLE_NOTE_LIST WHERE auto_id % 211 = 13",
         }) {
        ASSERT_TRUE(m.execute(QString::fromUtf8(change)).ok()) << change;
    }
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters) << "kept, not built again";
    expectSame(texts);
}

// A word in a seventh of the notes whose letters pair up rarely elsewhere ("zorbex") and a Chinese
// word of two characters in a tenth: each keeps bits of its own, the grams inside the longer one
// none. A one-word page takes its newest notes from the index (texts of digits ordered as text,
// "96" after "1700000000", ties by row id) and reads just their rows; a row whose time is not a
// number nor a text of digits sends the page back to the statement. After writes that move the
// words and the times, between a page and its count among them, all follow the plain statement.
TEST_F(NoteSearchIndexTest, WordsOfTheirOwnBitsAndPagesInTheIndexsTimeOrderFollowWrites) {
    auto& m = store();
    ASSERT_TRUE(
        m.execute(QStringLiteral(
                      "WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 9000) "
                      "INSERT INTO TABLE_NOTE_LIST (unique_id, userId, status, type, create_time, "
                      "update_time, searchStr, attachment, is_archive, is_vault, is_todo, is_collect, "
                      "folder_id) SELECT 'g' || n, CASE WHEN n % 17 = 0 THEN 'u2' ELSE 'u1' END, CASE "
                      "WHEN n % 13 = 0 THEN 2 ELSE 1 END, CASE n / 7 % 5 WHEN 0 THEN '4' WHEN 1 THEN "
                      "'2' WHEN 2 THEN '30' WHEN 3 THEN '3' ELSE '1' END, CASE WHEN n % 50 = 0 THEN n % "
                      "97 ELSE 1700000000 + n * 7919 % 3000 END, 1700000000 + n * 7919 % 4000, 'note ' "
                      "|| n || CASE WHEN n % 7 = 0 THEN ' zorbex' ELSE '' END || CASE WHEN n % 11 = 5 "
                      "THEN ' 鲲鹏' ELSE '' END, CASE WHEN n % 89 = 6 THEN '[{\"name\":\"Zorbex.pdf\"}]' "
                      "ELSE '[]' END, n % 23 = 0, n % 19 = 0, n % 4 = 0, n % 3 = 0, n % 3 FROM i"))
            .ok());
    ASSERT_TRUE(m.execute(QStringLiteral(
                              "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, "
                              "create_time, searchStr, attachment) SELECT unique_id || '_a', unique_id, "
                              "userId, 1, '1', create_time, CASE WHEN auto_id % 2 = 0 THEN 'record zorbex' "
                              "ELSE 'record 鲲鹏' END, '[]' FROM TABLE_NOTE_LIST WHERE auto_id % 97 = 1"))
                    .ok());
    buildGrams();
    auto* grams = db::searchGramsOf(m);
    for (const char* word : {"zorbex", "ZORBEX", "鲲鹏"}) {
        EXPECT_TRUE(grams->rowsHolding(QByteArray(word))) << word << " keeps bits";
    }
    EXPECT_FALSE(grams->rowsHolding("zorb")) << "a part of a longer word in the same rows keeps none";
    const QStringList texts = {"zorbex", "ZORBEX", "zorb", "鲲鹏", "zorbex 鲲鹏", "orbe"};
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters);
    expectSame(texts);
    // The page reads its rows by id alone, with no statement over the note list's order.
    const auto pageStatements = [&](const QString& text, bool byUpdate) {
        NoteListFilter f;
        f.searchText = text;
        f.pageSize = 20;
        f.page = 2;
        f.isUpDateSorting = byUpdate;
        return statementsOf(m, [&] { (void)NoteListActionHelper::instance().queryNoteList(f); });
    };
    const auto ordered = [](const std::vector<std::string>& statements) {
        return std::any_of(statements.begin(), statements.end(),
                           [](const std::string& sql) { return sql.rfind("SELECT n1.", 0) == 0; });
    };
    for (const bool byUpdate : {false, true}) {
        for (const char* word : {"zorbex", "鲲鹏", "orbe"}) {
            const auto statements = pageStatements(QString::fromUtf8(word), byUpdate);
            EXPECT_FALSE(ordered(statements)) << word << (byUpdate ? " by update" : " by creation");
            EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [](const std::string& sql) {
                return sql.rfind("SELECT * FROM TABLE_NOTE_LIST WHERE auto_id IN (", 0) == 0;
            })) << word;
        }
    }
    // A count asked right after a page, with a row written between them, counts the written row.
    NoteListFilter one;
    one.searchText = QStringLiteral("zorbex");
    one.pageSize = 20;
    auto& h = NoteListActionHelper::instance();
    const qint64 before = h.countNoteList(one);
    (void)h.queryNoteList(one);
    ASSERT_TRUE(
        m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = 'now zorbex' WHERE auto_id = 1"))
            .ok());
    EXPECT_EQ(h.countNoteList(one), before + 1);
    for (const char* change : {
             "UPDATE TABLE_NOTE_LIST SET searchStr = replace(searchStr, 'zorbex', 'zorb ex') WHERE auto_id % "
             "196 = 0",
             "UPDATE TABLE_NOTE_LIST SET searchStr = searchStr || ' ZorBex 鲲鹏' WHERE auto_id % 122 = 7",
             "UPDATE TABLE_NOTE_LIST SET searchStr = replace(searchStr, '鲲鹏', '鲲 鹏') WHERE auto_id % 110 "
             "= 5",
             "UPDATE TABLE_NOTE_LIST SET create_time = '99' WHERE auto_id % 202 = 14",
             "UPDATE TABLE_NOTE_LIST SET create_time = '' WHERE auto_id = 28",
             "UPDATE TABLE_NOTE_LIST SET update_time = 1800000000 WHERE auto_id % 206 = 21",
             "INSERT INTO TABLE_NOTE_LIST (unique_id, parent_id, userId, status, type, create_time, "
             "searchStr, attachment) VALUES ('g8_b', 'g8', 'u1', 1, '1', '1700009999', 'late zorbex', '[]')",
             "DELETE FROM TABLE_NOTE_LIST WHERE auto_id % 211 = 35",
         }) {
        ASSERT_TRUE(m.execute(QString::fromUtf8(change)).ok()) << change;
    }
    ASSERT_EQ(countedInMemory(texts), int(texts.size()) * kFilters) << "kept, not built again";
    expectSame(texts);
    EXPECT_FALSE(ordered(pageStatements(QStringLiteral("zorbex"), false)));
    // A time of another kind among the found notes: the statement orders them.
    ASSERT_TRUE(
        m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET create_time = '2024-05-01', update_time = "
                                 "'soon' WHERE auto_id = 63"))
            .ok());
    EXPECT_TRUE(ordered(pageStatements(QStringLiteral("zorbex"), false)));
    EXPECT_TRUE(ordered(pageStatements(QStringLiteral("zorbex"), true)));
    expectSame(texts);
}

// Without the unique index on user and unique id a note's count is not its rows': the short-word
// index is not built, answers nothing (asked again and again) and the statement counts.
TEST_F(NoteSearchIndexTest, WithoutOneRowPerNoteTheShortWordIndexAnswersNothing) {
    buildCorpus(400);
    ASSERT_TRUE(store().execute(QStringLiteral("DROP INDEX idx_note_user_unique")).ok());
    db::searchGramsOf(store())->waitUntilBuilt(*store().myDB());
    EXPECT_EQ(db::searchGramsOf(store())->memoryBytes(), 0);
    auto& h = NoteListActionHelper::instance();
    for (const NoteListFilter& f : filtersFor(QStringLiteral("a"))) {
        EXPECT_FALSE(db::countNoteListInMemory(f));
        EXPECT_FALSE(db::countNoteListInMemory(f));
        const auto plain = NoteListActionHelper::makeUpNoteListSql(f, NoteListActionHelper::Mode::Count,
                                                                   QStringLiteral("u1"));
        EXPECT_EQ(h.countNoteList(f),
                  store().selectSql(plain.sql, plain.values).first().value("total").toLongLong());
    }
}

// A store written before the index had it: its rows are indexed on the first open, and later writes
// keep the index in step.
TEST_F(NoteSearchIndexTest, AStoreWithoutTheIndexGetsItOnOpen) {
    buildCorpus(400);
    auto& m = store();
    for (const char* drop :
         {"DROP TRIGGER note_search_ai", "DROP TRIGGER note_search_ad", "DROP TRIGGER note_search_au",
          "DROP TRIGGER note_search_bi", "DROP TABLE note_search_terms", "DROP TABLE note_search_index"}) {
        ASSERT_TRUE(m.execute(QString::fromLatin1(drop)).ok()) << drop;
    }
    ASSERT_TRUE(m.insertNote("TABLE_NOTE_LIST", note(QStringLiteral("late"), {}, 1)).ok());
    m.close();
    ASSERT_NE(store().myDB(), nullptr);
    awaitFill();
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

// A store whose search index was kept without its replace trigger may hold texts its replaced rows
// no longer have: it is made again on open, and the words of the old texts are found nowhere.
TEST_F(NoteSearchIndexTest, AnIndexMadeBeforeItsReplaceTriggerIsMadeAgainOnOpen) {
    buildCorpus(400);
    auto& m = store();
    ASSERT_TRUE(m.execute(QStringLiteral("DROP TRIGGER note_search_bi")).ok());
    ASSERT_TRUE(
        m.execute(QStringLiteral("UPDATE TABLE_NOTE_LIST SET searchStr = 'zzold text' WHERE auto_id % 7 = 0"))
            .ok());
    ASSERT_TRUE(
        m.execute(QStringLiteral("INSERT OR REPLACE INTO TABLE_NOTE_LIST (auto_id, unique_id, userId, "
                                 "status, type, create_time, searchStr) SELECT auto_id, unique_id, "
                                 "userId, status, type, create_time, 'zznew text' FROM TABLE_NOTE_LIST "
                                 "WHERE auto_id % 7 = 0"))
            .ok());
    const auto stale = m.selectSql(QStringLiteral(
        "SELECT count(*) AS n FROM note_search_index WHERE note_search_index MATCH '\"zzold\"'"));
    ASSERT_GT(stale.first().value("n").toLongLong(), 0) << "the replaced rows left their old text";
    m.close();
    ASSERT_NE(store().myDB(), nullptr);
    awaitFill();
    const auto made = store().selectSql(
        QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'note_search_bi') AS t, "
                       "(SELECT count(*) FROM "
                       "note_search_index WHERE note_search_index MATCH '\"zzold\"') AS n"));
    EXPECT_EQ(made.first().value("t").toLongLong(), 1);
    EXPECT_EQ(made.first().value("n").toLongLong(), 0);
    expectSame({"zzold", "zznew", "text", "a", "ab"});
    EXPECT_EQ(countedInMemory({"zzold", "zznew"}), 2 * kFilters);
}

}  // namespace

// The panel's counters are kept by triggers inside each write: after every kind of change, made
// through every write path and in any order, they equal a recount by today's statements.
TEST_F(NoteSearchIndexTest, PanelCountersNeverDriftFromARecount) {
    buildCorpus(400);
    auto& m = store();
    const auto some = [&] { return QStringLiteral("n%1").arg(pick(400)); };
    // A unique id no row holds: one row per note.
    int fresh = 0;
    const auto unused = [&fresh](const char* prefix) {
        return QStringLiteral("%1%2").arg(prefix).arg(++fresh);
    };
    const QList<std::function<void()>> changes = {
        [&] { ASSERT_TRUE(m.insertNote("TABLE_NOTE_LIST", note(unused("x"), {}, 7)).ok()); },
        [&] {
            const QList<RowMap> flips = {RowMap{{"status", pick(3)}},
                                         RowMap{{"is_archive", pick(2)}},
                                         RowMap{{"is_todo", pick(2)}},
                                         RowMap{{"is_collect", pick(2)}},
                                         RowMap{{"is_vault", pick(2)}},
                                         RowMap{{"type", QString::number(QList<int>{1, 3, 4, 30}[pick(4)])}},
                                         RowMap{{"userId", pick(2) ? "u1" : "u2"}},
                                         RowMap{{"attachment", attachment()}},
                                         RowMap{{"parent_id", pick(2) ? QVariant() : QVariant(some())}},
                                         RowMap{{"unique_id", unused("z")}}};
            ASSERT_TRUE(
                m.updateByFields("TABLE_NOTE_LIST", RowMap{{"unique_id", some()}}, flips[pick(10)]).ok());
        },
        [&] {
            ASSERT_TRUE(m.deleteRows("TABLE_NOTE_LIST", RowMap{{"unique_id", some()}}).ok());
        },
        [&] {
            // Replaced under its row id, as a pulled page stores a note it holds already.
            const auto rows = m.selectSql(
                QStringLiteral("SELECT auto_id, unique_id FROM TABLE_NOTE_LIST ORDER BY random() LIMIT 3"));
            db::NoteBatch batch;
            for (const RowMap& r : rows) {
                batch.upsertList.append(QJsonObject{{"auto_id", r.value("auto_id").toLongLong()},
                                                    {"id", r.value("unique_id").toString()},
                                                    {"unique_id", r.value("unique_id").toString()},
                                                    {"userId", "u1"},
                                                    {"status", 1},
                                                    {"type", QList<int>{1, 3, 4}[pick(3)]},
                                                    {"create_time", 1700000000},
                                                    {"update_time", 1700000002},
                                                    {"content", "[]"},
                                                    {"is_archive", pick(2)},
                                                    {"is_top", 0}});
            }
            ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(batch));
        },
        [&] {
            // A transaction that fails halfway leaves the counters as it found them.
            const auto r = m.transaction([&] {
                (void)m.deleteRows("TABLE_NOTE_LIST", RowMap{{"unique_id", some()}});
                (void)m.insertNote("TABLE_NOTE_LIST", note(unused("y"), {}, 9));
                return db::DbResult::failure(ErrorCode::kStorage, QStringLiteral("undone"));
            });
            ASSERT_FALSE(r.ok());
        },
    };
    for (int round = 0; round < 120; ++round) {
        const int kind = pick(int(changes.size()));
        changes[kind]();
        const auto kept = NoteListActionHelper::instance().countNoteAllType({}, QStringLiteral("u1"));
        ASSERT_TRUE(kept.has_value()) << "round " << round;
        ASSERT_EQ(kept->toJson(), panelFromPlainStatements({}).toJson())
            << "round " << round << ", change " << kind;
    }
}

// A store written before the counters existed gets them on its next open, counted from its rows.
TEST_F(NoteSearchIndexTest, AStoreFromBeforeTheCountersGetsThemOnOpen) {
    buildCorpus(600);
    const db::NoteCountModel want = panelFromPlainStatements({});
    for (const char* statement :
         {"DROP TRIGGER note_counts_bi", "DROP TRIGGER note_counts_ai", "DROP TRIGGER note_counts_ad",
          "DROP TRIGGER note_counts_au", "DROP TABLE note_count_keys", "DROP TABLE note_counts"}) {
        ASSERT_TRUE(store().execute(QString::fromLatin1(statement)).ok()) << statement;
    }
    store().close();
    ASSERT_TRUE(
        store().select(QStringLiteral("SELECT n FROM note_counts WHERE bucket = '#filled'"))->size() == 1);
    EXPECT_EQ(NoteListActionHelper::instance().countNoteAllType({}, QStringLiteral("u1"))->toJson(),
              want.toJson());
    EXPECT_GT(want.totalCount, 0);
}

// A pulled page over stored notes, a changed type and a deletion cost what they touch, not the
// store: the counters' triggers reach their keys through the whole key.
TEST_F(NoteSearchIndexTest, WritingStoredNotesCostsTheSameInASmallAndALargeStore) {
    auto& m = store();
    auto addNotes = [&](const QString& prefix, int from, int count) {
        ASSERT_TRUE(m.transaction([&] {
                         for (int i = from; i < from + count; ++i) {
                             RowMap row = note(prefix + QString::number(i), {}, i);
                             row.set("userId", "u1");
                             row.set("status", 1);
                             if (auto r = m.insertNote("TABLE_NOTE_LIST", row); !r.ok()) {
                                 return r;
                             }
                         }
                         return db::DbResult::success();
                     }).ok());
    };
    // Twenty stored notes replaced by a pulled copy, five changing type, five deleted.
    auto writeSome = [&](const QString& prefix) {
        const auto rows = m.selectSql(
            QStringLiteral("SELECT auto_id, unique_id FROM TABLE_NOTE_LIST WHERE unique_id LIKE ? "
                           "ORDER BY auto_id LIMIT 30"),
            {prefix + QStringLiteral("%")});
        EXPECT_EQ(rows.size(), 30);
        return storeSteps([&] {
            db::NoteBatch batch;
            for (int i = 0; i < 20; ++i) {
                const RowMap& r = rows[i];
                batch.upsertList.append(QJsonObject{{"auto_id", r.value("auto_id").toLongLong()},
                                                    {"id", r.value("unique_id").toString()},
                                                    {"unique_id", r.value("unique_id").toString()},
                                                    {"userId", "u1"},
                                                    {"status", 1},
                                                    {"type", 3},
                                                    {"create_time", 1700000000},
                                                    {"update_time", 1800000000},
                                                    {"content", "[]"},
                                                    {"is_archive", 0},
                                                    {"is_top", 0}});
            }
            ASSERT_TRUE(db::NoteHelper::instance().batchDisposeNote(batch));
            for (int i = 20; i < 30; ++i) {
                const RowMap key{{"unique_id", rows[i].value("unique_id")}};
                ASSERT_TRUE(i < 25 ? m.updateByFields("TABLE_NOTE_LIST", key, RowMap{{"type", "4"}}).ok()
                                   : m.deleteRows("TABLE_NOTE_LIST", key).ok());
            }
        });
    };
    addNotes(QStringLiteral("small"), 0, 200);
    const qint64 small = writeSome(QStringLiteral("small"));
    addNotes(QStringLiteral("large"), 0, 4000);
    const qint64 large = writeSome(QStringLiteral("large"));
    EXPECT_LT(double(large), 1.5 * double(small)) << "small store " << small << " steps, large " << large;
    EXPECT_EQ(NoteListActionHelper::instance().countNoteAllType({}, QStringLiteral("u1"))->toJson(),
              panelFromPlainStatements({}).toJson());
}

// A store whose counter triggers an older build made gets today's on its next open, and keeps
// counting right through them.
TEST_F(NoteSearchIndexTest, AStoreWithOlderCounterTriggersGetsTodaysOnOpen) {
    buildCorpus(300);
    auto& m = store();
    const auto triggerSql = [&] {
        return m.selectSql(
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                           "'note_counts_%' ORDER BY name"));
    };
    const db::Rows today = triggerSql();
    ASSERT_EQ(today.size(), 4);
    // The older delete trigger: the same counting, the emptied keys found by user and note alone.
    const auto deleteTrigger = std::find_if(today.cbegin(), today.cend(), [](const RowMap& r) {
        return r.value("name").toString() == QLatin1String("note_counts_ad");
    });
    ASSERT_NE(deleteTrigger, today.cend());
    const QString current = deleteTrigger->value("sql").toString();
    const QString older = QString(current).replace(
        QStringLiteral(
            "AND bucket = 't:' || coalesce(old.type, '') AND unique_id = old.unique_id AND n <= 0"),
        QStringLiteral("AND unique_id = old.unique_id AND n <= 0"));
    ASSERT_NE(older, current);
    ASSERT_TRUE(m.execute(QStringLiteral("DROP TRIGGER note_counts_ad")).ok());
    ASSERT_TRUE(m.execute(older).ok());
    m.close();
    const db::Rows reopened = triggerSql();
    ASSERT_EQ(reopened.size(), today.size());
    for (int i = 0; i < today.size(); ++i) {
        EXPECT_EQ(reopened[i].value("sql").toString(), today[i].value("sql").toString());
    }
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(
            m.deleteRows("TABLE_NOTE_LIST", RowMap{{"unique_id", QStringLiteral("n%1").arg(pick(300))}})
                .ok());
    }
    EXPECT_EQ(NoteListActionHelper::instance().countNoteAllType({}, QStringLiteral("u1"))->toJson(),
              panelFromPlainStatements({}).toJson());
}
